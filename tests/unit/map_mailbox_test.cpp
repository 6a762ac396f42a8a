// The map's point mailbox without a message loop: four play threads put points while the page's thread
// takes them out, as in the field. Every point is taken once, whole, under the number it was put with.
#include "recorder/map_messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

TEST(MapMailbox, PointsAreTakenWhileFourThreadsPutThem)
{
    constexpr int kWindows = 4, kPoints = 5000;
    // The numbers handed out, in the order the producers got them (what the posted messages carry).
    std::mutex postedMutex;
    std::deque<std::tuple<uint32_t, int, int>> posted;
    // Producers stay below the mailbox's capacity, so that no point is dropped as the oldest.
    std::atomic<int> waiting{0};

    std::vector<std::thread> threads;
    for (int w = 0; w < kWindows; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < kPoints; ++i) {
                while (waiting.load() > int(kMapMailboxCapacity) / 2) std::this_thread::yield();
                ++waiting;
                const uint32_t sequence = PutMapPoint(
                    {"bus" + std::to_string(w), "+" + std::to_string(i), "+" + std::to_string(100 + w)});
                std::lock_guard<std::mutex> lock(postedMutex);
                posted.emplace_back(sequence, w, i);
            }
        });
    }

    int taken = 0, missing = 0, wrong = 0;
    while (taken + missing < kWindows * kPoints) {
        std::tuple<uint32_t, int, int> next;
        {
            std::lock_guard<std::mutex> lock(postedMutex);
            if (posted.empty()) continue;
            next = posted.front();
            posted.pop_front();
        }
        const auto [sequence, w, i] = next;
        MapPoint p;
        if (!TakeMapPoint(sequence, &p)) {
            ++missing;
        } else {
            ++taken;
            wrong += p.label != "bus" + std::to_string(w) || p.latitude != "+" + std::to_string(i) ||
                     p.longitude != "+" + std::to_string(100 + w);
        }
        --waiting;
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(taken, kWindows * kPoints);
}
