// A client of the debug adapter in the same process, for the tests, the fuzz target and the
// benchmark: requests go in as bodies, everything the adapter writes is read back as JSON.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dap/adapter.h"
#include "dap/framing.h"

namespace qel::dap {

class InProcessClient {
  public:
    InProcessClient() : adapter_([this](std::string_view framed) { Collect(framed); }) {}

    // Sends a request and returns its response (null when none came, which is a fault).
    nlohmann::json Request(const std::string& command,
                           nlohmann::json arguments = nlohmann::json::object()) {
        const long long seq = next_seq_++;
        nlohmann::json request = {{"seq", seq}, {"type", "request"}, {"command", command}};
        if (!arguments.is_null()) request["arguments"] = std::move(arguments);
        adapter_.Receive(request.dump());
        return ResponseTo(seq);
    }
    // Raw bytes of a body, as a client that sends anything would.
    bool SendBody(std::string_view body) { return adapter_.Receive(body); }
    Adapter& Raw() { return adapter_; }

    // The first event of the name after the given message count, waiting up to a few
    // seconds for the run thread; null when none came.
    nlohmann::json WaitForEvent(const std::string& name, std::size_t after = 0) {
        std::unique_lock lock(mutex_);
        nlohmann::json found;
        arrived_.wait_for(lock, std::chrono::seconds(10), [&] {
            for (std::size_t i = after; i < messages_.size(); ++i) {
                const auto& m = messages_[i];
                if (m.value("type", "") == "event" && m.value("event", "") == name) {
                    found = m;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    std::size_t Count() {
        const std::lock_guard lock(mutex_);
        return messages_.size();
    }
    std::vector<nlohmann::json> Messages() {
        const std::lock_guard lock(mutex_);
        return messages_;
    }
    // Every response to request seq (exactly one is right).
    std::size_t ResponsesTo(long long seq) {
        const std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& m : messages_) {
            if (m.value("type", "") == "response" && m.value("request_seq", -1LL) == seq) ++n;
        }
        return n;
    }
    long long LastSeq() const { return next_seq_ - 1; }

  private:
    nlohmann::json ResponseTo(long long seq) {
        const std::lock_guard lock(mutex_);
        for (const auto& m : messages_) {
            if (m.value("type", "") == "response" && m.value("request_seq", -1LL) == seq) return m;
        }
        return nullptr;
    }

    void Collect(std::string_view framed) {
        const std::lock_guard lock(mutex_);
        reader_.Feed(framed);
        std::string body;
        while (reader_.Next(body) == ReadStatus::Message) {
            messages_.push_back(nlohmann::json::parse(body, nullptr, false));
        }
        arrived_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable arrived_;
    MessageReader reader_;
    std::vector<nlohmann::json> messages_;
    long long next_seq_ = 1;
    Adapter adapter_;  // last: it writes into what is above
};

}  // namespace qel::dap
