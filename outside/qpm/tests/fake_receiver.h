// A receiver that writes down every call it gets, one line each, for tests
// that drive it from the protocol manager's threads.
#pragma once

#include "component/receiver.h"
#include "platform/little_endian.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qpmtest {

// The calls of every fake receiver, in order.
class CallLog {
 public:
  void Add(std::string line) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      lines_.push_back(std::move(line));
    }
    cv_.notify_all();
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }
  // Waits until a line equal to `line` has been written; false after 10 s.
  bool WaitFor(const std::string& line) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] {
      for (const std::string& l : lines_) {
        if (l == line) return true;
      }
      return false;
    });
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.clear();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

struct FakeBehaviour {
  int control_answer = 0;
  int timeout = 120;
  std::function<void()> before_control;  // such as a wait that holds the reception's thread
  std::function<int(const std::string&)> answer_for;  // when set: the answer to a control packet of this text
  std::function<void()> on_data;  // called on the thread that hands over each data packet
  std::string all_after;  // when set: the receiver has all it needs once a packet of this payload came
};

// Lines: "control <id> <record text>", "data <number> <payload>", "post <id>",
// "close <id>", "gone <id>".
class FakeReceiver final : public tovra::IReceiver, public tovra::IReceptionOutcome {
 public:
  FakeReceiver(CallLog& log, FakeBehaviour b) : log_(log), b_(b) {}
  int QueryInterface(const tovra::zqID& iid, void** out) override {
    if (iid == tovra::ISupport::IID || iid == tovra::IReceiver::IID) {
      *out = static_cast<tovra::IReceiver*>(this);
    } else if (iid == tovra::IReceptionOutcome::IID) {
      *out = static_cast<tovra::IReceptionOutcome*>(this);
    } else {
      *out = nullptr;
    }
    if (!*out) return tovra::REP_E_NOINTERFACE;
    ++refs_;
    return tovra::REP_OK;
  }
  int AddRef() override { return ++refs_; }
  int Release() override {
    const int left = --refs_;
    if (left == 0) {
      log_.Add("gone " + std::to_string(id_));
      if (packet_) packet_->Release();
      delete this;
    }
    return left;
  }
  int OnControlPacket(std::uint32_t id, tovra::ISupport* packet, std::int32_t) override {
    if (b_.before_control) b_.before_control();
    id_ = id;
    void* out = nullptr;
    std::string text = "(no control packet)";
    if (packet && packet->QueryInterface(tovra::IControlPacket::IID, &out) == tovra::REP_OK) {
      packet_ = static_cast<tovra::IControlPacket*>(out);
      text = std::string(static_cast<const char*>(packet_->GetData()), static_cast<std::size_t>(packet_->GetSize()));
    }
    log_.Add("control " + std::to_string(id) + " " + text);
    return b_.answer_for ? b_.answer_for(text) : b_.control_answer;
  }
  int GetTimeout() override { return b_.timeout; }
  int OnDataPacket(const void* packet, std::int32_t length) override {
    if (b_.on_data) b_.on_data();
    const auto* p = static_cast<const std::uint8_t*>(packet);
    const std::string payload(reinterpret_cast<const char*>(p) + 8, static_cast<std::size_t>(length) - 8);
    log_.Add("data " + std::to_string(tovra::LoadU64(p)) + " " + payload);
    if (!b_.all_after.empty() && payload == b_.all_after) has_all_ = true;
    return 1;
  }
  // Complete by its own account once it has all it needs; otherwise untold.
  std::int32_t TransmissionStatus() override { return has_all_ ? 2 : 0; }
  bool HasAll() override { return has_all_; }
  int PostProcess() override {
    log_.Add("post " + std::to_string(id_));
    return 0;
  }
  int Close() override {
    log_.Add("close " + std::to_string(id_));
    return 0;
  }

 private:
  CallLog& log_;
  FakeBehaviour b_;
  tovra::IControlPacket* packet_ = nullptr;
  std::uint32_t id_ = 0;
  int refs_ = 0;
  bool has_all_ = false;
};

}  // namespace qpmtest
