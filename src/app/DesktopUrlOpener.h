/*
 * Opens a link with the desktop's default handler for it.
 */
#pragma once

#include "app/UrlOpener.h"

#include <QDesktopServices>

class DesktopUrlOpener final : public UrlOpener {
public:
    void Open(const QUrl& url) override { QDesktopServices::openUrl(url); }
};
