#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QUrl>

// The maker's addresses and contacts, and the preset ping hosts: one place, neutral defaults.
namespace HgBuild {

// The maker's second web site (also the first preset ping host), the map page, the page with
// update information on the main web site.
inline QUrl SecondSiteUrl() {
    return QUrl(QStringLiteral("https://hangguard.example.org/"));
}
inline QUrl MapUrl() {
    return QUrl(QStringLiteral("https://www.openstreetmap.org/#map=17/55.7558/37.6173"));
}
inline QUrl UpdateInfoUrl() {
    return QUrl(QStringLiteral("https://hangguard.example.com/updates.html"));
}

inline QString ContactEmail() {
    return QStringLiteral("info@hg.example");
}
inline QString MessengerNumber1() {
    return QStringLiteral("100200300");
}
inline QString MessengerNumber2() {
    return QStringLiteral("400500600");
}
inline QString MessengerLogin() {
    return QStringLiteral("hg.support");
}

// The rest of the banner: the maker's name, lines of business, postal address, telephones.
inline QString CompanyName() {
    return QStringLiteral("HangGuard");
}
inline QStringList BusinessLines() {
    return {QCoreApplication::translate("Banner", "Аппаратные сторожевые таймеры для ПК"),
            QCoreApplication::translate("Banner", "Автоматический перезапуск зависших компьютеров"),
            QCoreApplication::translate("Banner", "Разработка и производство электроники")};
}
inline QString PostalAddress() {
    return QStringLiteral("ул. Примерная, д. 1, г. Москва");
}
inline QStringList Telephones() {
    return {QStringLiteral("+7 (000) 000-00-00"), QStringLiteral("+7 (000) 000-00-01")};
}

// The second web site, four large public web portals, the main web site, in this order.
inline QStringList PresetPingHosts() {
    return {QStringLiteral("hangguard.example.org"),
            QStringLiteral("wikipedia.org"),
            QStringLiteral("debian.org"),
            QStringLiteral("kernel.org"),
            QStringLiteral("gnu.org"),
            QStringLiteral("hangguard.example.com")};
}

} // namespace HgBuild
