// libFuzzer target of what reaches the service's command socket and what comes back: any bytes
// as a request or an answer are read or refused without a fault; a request that is taken is one
// the command would have sent, and its command line parses; an answer read is written again the
// same.
#include "core/ControlChannel.h"
#include "service/CommandAnswer.h"
#include "service/ServiceArgs.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    constexpr int kLimit = ControlChannel::kMaxRequest;
    if (const auto words = CommandWords(bytes, kLimit)) {
        Check(CommandRequest(*words, kLimit) == bytes);
        const ServiceArgs args = ParseServiceArgs(*words);
        (void)args;
    }
    if (const auto answer = CommandAnswer::Decode(bytes)) {
        const QByteArray again = answer->Encode(ControlChannel::kMaxAnswer);
        const auto decoded = CommandAnswer::Decode(again);
        Check(decoded.has_value());
        Check(decoded->Encode(ControlChannel::kMaxAnswer) == again);
    }
    return 0;
}
