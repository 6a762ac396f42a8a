// Lets go of whatever waits on a named pipe once `ms` have passed: a peer on each side of the pipe ends
// any open, read or write that waits on it, so that a hang fails its test (Fired) instead of blocking the
// run. Header-only.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace fixture {

class PipeWatchdog {
public:
    PipeWatchdog(std::string pipe, int ms)
        : m_thread([this, pipe = std::move(pipe), ms] {
              const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
              while (!m_done && std::chrono::steady_clock::now() < until)
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              while (!m_done) {
                  m_fired = true;
                  const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
                  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
                  if (writer >= 0) ::close(writer);
                  if (reader >= 0) ::close(reader);
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          })
    {
    }
    ~PipeWatchdog()
    {
        m_done = true;
        m_thread.join();
    }
    PipeWatchdog(const PipeWatchdog&) = delete;
    PipeWatchdog& operator=(const PipeWatchdog&) = delete;
    bool Fired() const { return m_fired; }

private:
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_fired{false};
    std::thread m_thread;
};

}  // namespace fixture
