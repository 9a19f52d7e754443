/*
 * Chooses between Russian and English from the locale variables and installs the matching
 * translators. English loads the program's own texts in the constructor; Russian only notes the
 * folder of Qt's texts, which are loaded when NeedFrameworkTexts is first called. That static call
 * reaches the object through current_ and does nothing while there is none.
 */
#include "window/Translations.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <cstdlib>

namespace {

// "en", "en_US", "en_GB.UTF-8", "en@quot", but not "eo" or "enx".
bool NamesEnglish(const QByteArray& name) {
    // The size test comes first, so index 2 is read only in a name longer than two characters.
    return name.startsWith("en") &&
           (name.size() == 2 || name[2] == '_' || name[2] == '.' || name[2] == '@');
}

bool NamesRussian(const QByteArray& name) {
    return name.startsWith("ru") &&
           (name.size() == 2 || name[2] == '_' || name[2] == '.' || name[2] == '@');
}

bool IsCLocale(const QByteArray& locale) {
    return locale.isEmpty() || locale == "C" || locale.startsWith("C.") || locale == "POSIX";
}

} // namespace

Translations::Language Translations::UiLanguage(const Environment& env) {
    QByteArray locale;
    // The first variable that isn't empty decides; one that is set but empty is passed over like
    // an unset one.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = env(name);
        if (!locale.isEmpty()) {
            break;
        }
    }
    // Comes before LANGUAGE is read: with LANG=C, LANGUAGE=en still gives Russian.
    if (IsCLocale(locale)) {
        return Language::Russian;
    }
    const QByteArray languages = env("LANGUAGE");
    if (!languages.isEmpty()) {
        // The first listed language that has texts wins; Russian, the source, always has them.
        for (const QByteArray& entry : languages.split(':')) {
            // With LANG=de_DE.UTF-8 and LANGUAGE=de:en, "de" is skipped and "en" gives English. If
            // no entry matches, the result is Russian, whatever the locale says.
            if (NamesEnglish(entry)) {
                return Language::English;
            }
            if (NamesRussian(entry)) {
                return Language::Russian;
            }
        }
        return Language::Russian;
    }
    return NamesEnglish(locale) ? Language::English : Language::Russian;
}

Translations::Language Translations::UiLanguage() {
    // getenv returns null for an unset variable, which becomes an empty QByteArray.
    return UiLanguage([](const char* name) { return QByteArray(std::getenv(name)); });
}

Translations* Translations::current_ = nullptr;

Translations::Translations(Language language) {
    current_ = this;
    if (language == Language::English) {
        // The framework's texts are English already.
        loaded_ = own_.load(QStringLiteral(":/i18n/hangguard_en.qm"));
        if (loaded_) {
            QCoreApplication::installTranslator(&own_);
        }
    } else {
        // Our texts are Russian in the source; only the framework's need a translation.
        const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        // Here loaded_ means only that the file exists; InstallFramework replaces it with the
        // result of the actual load.
        loaded_ = QFileInfo::exists(folder + QStringLiteral("/qtbase_ru.qm"));
        if (loaded_) {
            frameworkFolder_ = folder;
        }
    }
}

Translations::~Translations() {
    // A later object may have taken over current_, which must then stay as it is.
    if (current_ == this) {
        current_ = nullptr;
    }
    // Removing a translator that was never installed has no effect, so neither case needs a check.
    QCoreApplication::removeTranslator(&own_);
    QCoreApplication::removeTranslator(&framework_);
}

void Translations::NeedFrameworkTexts() {
    if (current_ != nullptr) {
        current_->InstallFramework();
    }
}

void Translations::InstallFramework() {
    if (frameworkFolder_.isEmpty()) {
        return;
    }
    loaded_ = framework_.load(QStringLiteral("qtbase_ru"), frameworkFolder_);
    // Cleared whether or not the load succeeded, so it is tried once and later dialogs return
    // early above.
    frameworkFolder_.clear();
    if (loaded_) {
        QCoreApplication::installTranslator(&framework_);
    }
}
