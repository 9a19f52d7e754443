/*
 * Hands each URL to the desktop's default handler, ignoring the result.
 */
#pragma once

#include "window/ports/UrlOpener.h"

#include <QDesktopServices>

class DesktopUrlOpener final : public UrlOpener {
public:
    void Open(const QUrl& url) override { QDesktopServices::openUrl(url); }
};
