#pragma once

#include <QByteArray>
#include <QTranslator>
#include <functional>

// The program speaks Russian; its English face is shown only to users whose UI language is
// English. The framework's own texts (standard buttons, the file dialog) follow the same choice.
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

    // False when a translation file could not be loaded (the texts then stay untranslated).
    bool Loaded() const { return loaded_; }

private:
    QTranslator framework_;
    QTranslator own_;
    bool loaded_ = false;
};
