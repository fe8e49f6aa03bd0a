// identify-demo: runs one worker against a logger port that resets the link
// and asks the logger and its radio module who they are, printing each event
// the worker posts. The smallest job the worker base can do end to end.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "link/byte_convert.h"
#include "link/comm_thread.h"
#include "link/event_queue.h"
#include "link/failure_codes.h"

namespace {

class IdentifyJob final : public zel::TCommThread {
public:
    using TCommThread::TCommThread;

private:
    void executeCmd() override
    {
        sendCommand(true, 1);
        post(zel::cEV_CLASS, zel::bytesToWord(FRxBuffer[2], FRxBuffer[3]));
        post(zel::cEV_VERSION, zel::bytesToWord(FRxBuffer[4], FRxBuffer[5]));
        sendCommand(true, 3, 0x30, 2);
        post(zel::cEV_UPDATE_CLASS, zel::bytesToWord(FRxBuffer[2], FRxBuffer[1]));
    }
};

void print(const zel::WorkerEvent& event, const std::string& port)
{
    switch (event.code) {
    case zel::cEV_DONE:
        std::printf("done\n");
        break;
    case zel::cEV_FAILED:
        std::printf("failed %d: %s\n", event.value, zel::failureText(event.value, port).c_str());
        break;
    case zel::cEV_RETRY:
        std::printf("%s\n", zel::failureText(zel::cEX_NO_ANSWER, port).c_str());
        break;
    case zel::cEV_CLASS:
        std::printf("logger class %d\n", event.value);
        break;
    case zel::cEV_VERSION:
        std::printf("logger version %d.%d\n", event.value >> 8, event.value & 0xFF);
        break;
    case zel::cEV_UPDATE_CLASS:
        std::printf("module update class %d\n", event.value);
        break;
    default:
        std::printf("event %d value %d\n", event.code, event.value);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: identify-demo PORT\n");
        return 2;
    }
    const std::string port = argv[1];
    auto events = std::make_shared<zel::EventQueue>();
    zel::TCommThread::Create<IdentifyJob>(events, 0, port);
    while (auto event = events->next(std::chrono::seconds(30))) {
        print(*event, port);
        if (zel::isEndEvent(event->code))
            return event->code == zel::cEV_DONE ? 0 : 1;
    }
    std::fprintf(stderr, "identify-demo: no end event\n");
    return 1;
}
