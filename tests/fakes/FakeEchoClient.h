#pragma once

#include <QString>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/ports/IcmpEchoClient.h"

// Echo clients with scripted outcomes, one step per Echo() call across all clients of the
// factory, in order. Every call is recorded. Echo() runs on the monitor's worker thread, so
// everything shared sits behind one lock, in a state that outlives factory and clients alike.
class FakeEchoClientFactory final : public IcmpEchoClientFactory {
public:
    struct Step {
        IcmpEchoClient::ReplyKind kind = IcmpEchoClient::ReplyKind::EchoReply;
        uint32_t msRoundTrip = 0;
        bool throwError = false; // Echo() raises EchoError
        bool hold = false;       // Echo() waits for Release() first
    };
    static Step Reply(uint32_t ms) { return {IcmpEchoClient::ReplyKind::EchoReply, ms}; }
    static Step Outcome(IcmpEchoClient::ReplyKind kind, uint32_t ms = 0) { return {kind, ms}; }
    static Step Error() { return {IcmpEchoClient::ReplyKind::Error, 0, true}; }
    static Step Held(Step s) {
        s.hold = true;
        return s;
    }

    struct Call {
        QString host;
        int receiveTimeout = 0;
        int client = 0; // which client (0-based creation order) made the call
    };

    void Script(std::vector<Step> steps) {
        std::lock_guard lock(s_->m);
        s_->steps.insert(s_->steps.end(), steps.begin(), steps.end());
    }
    // Lets one held Echo() go on.
    void Release() {
        std::lock_guard lock(s_->m);
        ++s_->released;
        s_->cv.notify_all();
    }
    std::vector<Call> Calls() const {
        std::lock_guard lock(s_->m);
        return s_->calls;
    }
    int Created() const {
        std::lock_guard lock(s_->m);
        return s_->created;
    }
    int Destroyed() const {
        std::lock_guard lock(s_->m);
        return s_->destroyed;
    }
    // Number of Echo() calls waiting in a held step right now.
    int Holding() const {
        std::lock_guard lock(s_->m);
        return s_->holding;
    }

    std::unique_ptr<IcmpEchoClient> Create() override {
        std::lock_guard lock(s_->m);
        return std::make_unique<Client>(s_, s_->created++);
    }

private:
    struct State {
        mutable std::mutex m;
        std::condition_variable cv;
        std::deque<Step> steps;
        std::vector<Call> calls;
        int created = 0;
        int destroyed = 0;
        int holding = 0;
        int released = 0;
        int holdsStarted = 0;
    };

    class Client final : public IcmpEchoClient {
    public:
        Client(std::shared_ptr<State> s, int index) : s_(std::move(s)), index_(index) {}
        ~Client() override {
            std::lock_guard lock(s_->m);
            ++s_->destroyed;
        }
        ReplyStatus Echo() override {
            std::unique_lock lock(s_->m);
            s_->calls.push_back({Host, ReceiveTimeout, index_});
            if (s_->steps.empty()) {
                throw std::logic_error("FakeEchoClient: Echo() called with no step scripted");
            }
            const Step step = s_->steps.front();
            s_->steps.pop_front();
            if (step.hold) {
                const int ticket = ++s_->holdsStarted;
                ++s_->holding;
                s_->cv.wait(lock, [&] { return s_->released >= ticket; });
                --s_->holding;
            }
            if (step.throwError) {
                throw EchoError("scripted echo error");
            }
            return {step.msRoundTrip, step.kind};
        }

    private:
        std::shared_ptr<State> s_;
        int index_;
    };

    std::shared_ptr<State> s_ = std::make_shared<State>();
};
