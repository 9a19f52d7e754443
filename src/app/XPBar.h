#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>
#include <vector>

class QPushButton;
class QVBoxLayout;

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
    void SetIcon(const QIcon& icon);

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
    // Raises CollapsedChange when the state really changes.
    void SetCollapsed(bool collapsed);

    // What a user's click does.
    void ClickHeader();
    void ClickItem(int index);

    QPushButton* HeaderButton() const { return header_; }
    QPushButton* ItemButton(int index) const;

signals:
    void CollapsedChange(bool Collapsing);
    void ItemClick(int index);

private:
    struct Item {
        QPushButton* button;
        bool marked;
        bool visible;
    };
    void UpdateItem(int index);

    QPushButton* header_;
    QWidget* body_;
    QVBoxLayout* bodyLayout_;
    std::vector<Item> items_;
    bool collapsed_ = true;
};
