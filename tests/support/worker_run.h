#pragma once
// Running one module update in a test, as a front end starts it, and taking
// its events apart.

#include <memory>
#include <utility>

#include "catalogue/embedded_image.h"
#include "link/event_queue.h"
#include "module/update_request.h"
#include "module/update_run.h"
#include "tests/support/run_events.h"

namespace zel::test {

// Starts the update of `request` and collects its events up to the run's end.
// Its port is named (request.port = path): it is resolved here, as the
// station resolves it where a run starts. `cancel`, when given, is attached
// to the run before anything else happens.
inline Events runUpdate(UpdateRequest request, CancelHook* cancel = nullptr)
{
    request.port = resolvePort(request.port.name, request.sysfsRoot);
    auto queue = std::make_shared<EventQueue>();
    const auto run = startUpdate(std::move(request), queue);
    if (cancel)
        cancel->attach(*run);
    return collectRun(*queue, *run);
}

// What a logger and module of the simulator's defaults report before anything
// is programmed, up to the comparison of the one image of the store.
inline const Steps kIdentified{
    ev(cEV_START, 0),
    ev(cEV_CLASS, 26145),
    ev(cEV_VERSION, 0x0205),
    ev(cEV_UPDATE_CLASS, 26153),
    ev(cEV_PLATFORM, 18),
    ev(cEV_PRINT, 31),
    ev(cEV_CLASS, 26153),
    ev(cEV_VERSION, 0x0109),
    ev(cEV_PRINT, 31),
    ev(cEV_PLATFORM, 18),
    ev(cEV_CHECK, 1),
};

// The header of the store's one image, the one an update programs.
inline const TBl3FileHeader& embeddedHeader()
{
    return embeddedImages()[0].header;
}

// The image the events of `code` name; every one of them must name it.
inline void expectImageOf(const Events& events, int code, const TBl3FileHeader& image)
{
    const Events named = eventsOf(events, code);
    ASSERT_FALSE(named.empty()) << "no event " << code;
    for (const auto& e : named) {
        ASSERT_TRUE(e.image.has_value()) << "event " << code << " names no image";
        EXPECT_EQ(e.image->header, image) << "event " << code;
    }
}

} // namespace zel::test
