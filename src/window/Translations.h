#pragma once

#include <QByteArray>
#include <QTranslator>
#include <functional>

// The program speaks Russian; its English face is shown only to users whose UI language is
// English. The framework's own texts (standard buttons, the file dialog, a line edit's menu)
// follow the same choice. Most runs never show one of them, and while the framework's
// translator is installed every text of the program is looked up in it too: it is loaded when
// the first of them is about to be shown (NeedFrameworkTexts), not at the start.
class Translations {
public:
    enum class Language { Russian, English };
    using Environment = std::function<QByteArray(const char* name)>;

    // By gettext's rules: LC_ALL, then LC_MESSAGES, then LANG name the locale; in the C locale
    // nothing is translated; otherwise LANGUAGE, a list of languages, comes first.
    static Language UiLanguage(const Environment& env);
    static Language UiLanguage();

    // Loads and installs the translators of that language, for as long as this object lives.
    explicit Translations(Language language);
    ~Translations();
    Translations(const Translations&) = delete;
    Translations& operator=(const Translations&) = delete;

    // False when a translation file could not be loaded, or (the framework's, before it is
    // needed) is not there: the texts then stay untranslated.
    bool Loaded() const { return loaded_; }

    // Called before anything that shows the framework's texts: loads and installs their
    // translation on the first call, if the living Translations object's language needs one.
    static void NeedFrameworkTexts();

private:
    void InstallFramework();

    static Translations* current_;
    QTranslator framework_;
    QTranslator own_;
    QString frameworkFolder_; // empty: no framework texts to translate, or already installed
    bool loaded_ = false;
};
