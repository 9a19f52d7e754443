#pragma once

#include <QUrl>

// Opens an address with the desktop's default handler; failures are silent.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void Open(const QUrl& url) = 0;
};
