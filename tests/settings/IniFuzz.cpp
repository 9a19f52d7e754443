// libFuzzer target of the settings-file reader and writer: any bytes parse without a fault, a
// write reads back, changes no other setting, and a repeated write changes nothing.
#include "core/settings/IniFile.h"

#include <cstdint>
#include <cstdlib>

namespace {

const QString kKey = QStringLiteral("CheckboxVal");
const QString kSections[] = {"HG_hide", "Video_card", "Video_card_Date", "CH_Card", "A", ""};

void Check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const IniDocument doc(bytes);
    std::optional<QString> before[std::size(kSections)];
    for (size_t i = 0; i < std::size(kSections); ++i) {
        before[i] = doc.Value(kSections[i], kKey);
        if (before[i])
            (void)IniFile::ParseInteger(*before[i]);
    }
    (void)IniFile::ParseInteger(QString::fromUtf8(bytes));
    (void)IniFile::DecodeLine(bytes);

    // The first bytes choose what is written where.
    const size_t target = size > 0 ? data[0] % std::size(kSections) : 0;
    const QString value = size > 1 ? QString::number(int8_t(data[1])) : QStringLiteral("1");
    IniDocument written = doc;
    written.SetValue(kSections[target], kKey, value);
    Check(written.Value(kSections[target], kKey) == value);
    for (size_t i = 0; i < std::size(kSections); ++i) {
        if (kSections[i].compare(kSections[target], Qt::CaseInsensitive) != 0)
            Check(written.Value(kSections[i], kKey) == before[i]);
    }
    // Writing the same value again changes no byte.
    IniDocument again = written;
    again.SetValue(kSections[target], kKey, value);
    Check(again.Bytes() == written.Bytes());
    return 0;
}
