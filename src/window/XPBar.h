#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>
#include <QWidget>
#include <vector>

class BarItem;
class QPushButton;
class QVBoxLayout;
class QVariantAnimation;

// The colours a bar is drawn with. An invalid colour means "none": no border line, no hot-track
// colour (the item text keeps its colour under the mouse).
struct XPBarColors {
    QColor headerFrom{255, 255, 255};
    QColor headerTo{199, 211, 247};
    QColor headerText{33, 93, 198};
    QColor border{255, 255, 255};
    QColor body{214, 223, 247};
    QColor separator{255, 255, 255};
    QColor itemText{33, 93, 198};
    QColor hotTrack;
};

// A collapsible sidebar bar: a header with icon and caption, and a list of items, each with a
// mark drawn highlighted. The user expands or collapses it by clicking the header.
class XPBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString caption READ Caption WRITE SetCaption)
public:
    explicit XPBar(QWidget* parent = nullptr);

    QString Caption() const;
    void SetCaption(const QString& caption);
    // The designer form sets the caption through this name.
    void setCaption(const QString& caption) { SetCaption(caption); }
    QIcon Icon() const { return icon_; }
    void SetIcon(const QIcon& icon);
    const XPBarColors& Colors() const { return colors_; }
    void SetColors(const XPBarColors& colors);

    int AddItem(const QString& caption);
    int ItemCount() const { return static_cast<int>(items_.size()); }
    QString ItemCaption(int index) const;
    bool ItemMarked(int index) const;
    void SetItemMarked(int index, bool marked);
    bool ItemVisible(int index) const;
    void SetItemVisible(int index, bool visible);
    // Marks item k only: every item, in index order, gets the mark (i == k).
    void MarkOnly(int k);

    bool Collapsed() const { return collapsed_; }
    // Raises CollapsedChange when the state really changes, synchronously; only the drawing
    // rolls open or shut afterwards.
    void SetCollapsed(bool collapsed);

    // What a user's click does. Items of a collapsed bar can't be clicked: they aren't shown.
    void ClickHeader();
    void ClickItem(int index);

    QPushButton* HeaderButton() const { return header_; }
    // The header's caption: its font and where it is drawn (in the header's coordinates).
    QFont CaptionFont() const;
    QRect CaptionRect() const;
    QPushButton* ItemButton(int index) const;

    // The length of the roll animation for every bar; 0 draws the new state at once.
    static void SetAnimationMs(int ms);
    static int AnimationMs();
    bool Animating() const;

signals:
    void CollapsedChange(bool Collapsing);
    void ItemClick(int index);

protected:
    void changeEvent(QEvent* event) override;

private:
    // The mark is the item's own: it paints by it.
    struct Item {
        BarItem* button;
        bool visible;
    };
    void UpdateItem(int index);
    void Roll();

    QPushButton* header_;
    QWidget* body_;
    QVBoxLayout* bodyLayout_;
    QVariantAnimation* roll_;
    std::vector<Item> items_;
    QIcon icon_;
    XPBarColors colors_;
    bool collapsed_ = true;
};
