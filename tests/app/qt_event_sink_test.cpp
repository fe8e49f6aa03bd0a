#include <gtest/gtest.h>

#include <QApplication>
#include <QObject>
#include <QTest>

#include <memory>
#include <thread>
#include <vector>

#include "app/qt_event_sink.h"

namespace zel {
namespace {

TEST(QtEventSink, EventsFromAWorkerThreadArriveOnTheGuiThreadInPostingOrder)
{
    QObject receiver;
    std::vector<WorkerEvent> received;
    bool onGuiThread = true;
    auto sink = std::make_shared<QtEventSink>(&receiver, [&](const WorkerEvent& event) {
        onGuiThread = onGuiThread && QThread::currentThread() == receiver.thread();
        received.push_back(event);
    });
    constexpr int kCount = 500;
    std::thread worker([sink] {
        for (int i = 0; i < kCount; ++i)
            sink->post({cEV_TEXT, 0, "line " + std::to_string(i)});
    });
    worker.join();
    EXPECT_TRUE(received.empty()) << "handled on the worker's thread";

    QTRY_COMPARE(received.size(), std::size_t{kCount});
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(received[i].text, "line " + std::to_string(i));
    EXPECT_TRUE(onGuiThread);
}

TEST(QtEventSink, EventsAfterTheWindowWentAreDropped)
{
    int handled = 0;
    auto receiver = std::make_unique<QObject>();
    auto sink = std::make_shared<QtEventSink>(receiver.get(), [&](const WorkerEvent&) { ++handled; });
    sink->post({cEV_PROGRESS, 1, {}}); // queued for the window, which goes before it is handled
    sink->detach();
    receiver.reset();
    sink->post({cEV_DONE, 0, {}});
    QApplication::processEvents();
    EXPECT_EQ(handled, 0);
}

} // namespace
} // namespace zel
