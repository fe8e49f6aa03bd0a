/*
 * Puts together what the stations of one program share and hands it to each station as it opens.
 * The records are opened at first use, and their callbacks lead back into the session, so that a
 * listener or purpose set later also holds for records already open. Listeners, purpose, records
 * and stations each have their own mutex. A stop is asked for with stop(), then followed with
 * stopOver() and lookAgainIn() until each station is done.
 */
#include "station/session.h"

#include <algorithm>

namespace zel {

// The listeners and the purpose are copied from setup_, since setup is moved from by then; setup_
// must stay declared before them.
Session::Session(SessionSetup setup)
    : setup_(std::move(setup))
    , warn_(setup_.records.warn)
    , news_(setup_.records.news)
    , purpose_(setup_.records.purpose)
{
}

// The stations go first, in the reverse order they were opened, while the
// records they write to are still there.
Session::~Session()
{
    // Taken from the back one at a time, because a vector's own clear promises no order.
    while (!stations_.empty())
        stations_.pop_back();
    // The sender's last wait can still warn and tell news through this session, so it ends while
    // the other members are alive.
    keeping_.reset();
}

void Session::listen(RecordsWarn warn, RecordsNewsTold news)
{
    const std::lock_guard lock(listenersMutex_);
    warn_ = std::move(warn);
    news_ = std::move(news);
}

// Called outside the lock: a listener may listen anew.
void Session::warn(const std::string& warning) const
{
    RecordsWarn told;
    {
        const std::lock_guard lock(listenersMutex_);
        told = warn_;
    }
    if (told)
        told(warning);
}

void Session::tell(const RecordsNews& news) const
{
    RecordsNewsTold told;
    {
        const std::lock_guard lock(listenersMutex_);
        told = news_;
    }
    if (told)
        told(news);
}

void Session::setPurpose(RunPurpose purpose)
{
    const std::lock_guard lock(purposeMutex_);
    // Wrapped in a function, so that purpose() handles a fixed value and the setup's callback
    // alike.
    purpose_ = [purpose = std::move(purpose)] { return purpose; };
}

// Called outside the lock, as the listeners are.
RunPurpose Session::purpose() const
{
    std::function<RunPurpose()> current;
    {
        const std::lock_guard lock(purposeMutex_);
        current = purpose_;
    }
    return current ? current() : RunPurpose{};
}

const UpdateRules& Session::rules()
{
    // Callers that come during the reading wait for it. Afterwards rules_ no longer changes, so
    // the reference can be read without a lock.
    std::call_once(rulesRead_, [this] {
        rules_ = readUpdateRules(setup_.updateRules, [this](const std::string& warning) { warn(warning); });
    });
    return rules_;
}

std::optional<std::string> Session::missingForUpdate(PurposeInput input)
{
    // The zel:: is needed: the member of the same name hides the free function.
    return zel::missingForUpdate(rules(), purpose(), input);
}

RecordKeeping& Session::keeping()
{
    // Held through the opening, so that two first users on different threads do not open the
    // history twice.
    const std::lock_guard lock(keepingMutex_);
    if (!keeping_) {
        RecordKeepingSetup records = setup_.records;
        // These replace the setup's callbacks in the copy; with the originals, a later listen() or
        // setPurpose() would not reach the records.
        records.warn = [this](const std::string& warning) { warn(warning); };
        records.news = [this](const RecordsNews& news) { tell(news); };
        records.purpose = [this] { return purpose(); };
        keeping_ = std::make_unique<RecordKeeping>(std::move(records));
    }
    return *keeping_;
}

Station& Session::openStation(StationSetup setup, StationObserver& observer)
{
    setup.request.clock = setup_.clock;
    setup.records = keeping().records();
    setup.claims = claims_;
    setup.leftLines = leftLines_;
    if (!setup.warn)
        setup.warn = [this](const std::string& warning) { warn(warning); };
    // Read now, so that a warning about the rules comes as the station opens and not at its first
    // start.
    rules();
    // Worked out at each call, so a purpose given after the opening counts.
    setup.refusal = [this] { return missingForUpdate(); };
    // Built before the lock is taken, and held by pointer, so that the returned reference stays
    // valid when the vector grows.
    auto opened = std::make_unique<Station>(std::move(setup), observer);
    const std::lock_guard lock(stationsMutex_);
    return *stations_.emplace_back(std::move(opened));
}

// The station's end waits for its runs: outside the lock, so that another
// thread's station opens and closes meanwhile.
void Session::closeStation(Station& station)
{
    std::unique_ptr<Station> closing;
    {
        const std::lock_guard lock(stationsMutex_);
        const auto found = std::ranges::find_if(stations_, [&station](const auto& open) { return open.get() == &station; });
        if (found == stations_.end())
            return;
        // Out of the list before it ends, so that stop() and stopOver() no longer meet it.
        closing = std::move(*found);
        stations_.erase(found);
    }
}

void Session::stop(StopMode mode)
{
    const std::lock_guard lock(stationsMutex_);
    for (const auto& station : stations_)
        station->stop(mode);
}

// Every station is asked, so that each names the runs it gives up on.
bool Session::stopOver()
{
    const std::lock_guard lock(stationsMutex_);
    bool over = true;
    // The call stands left of the && on purpose: the other way round, the first station not yet
    // over would keep the later ones from being asked.
    for (const auto& station : stations_)
        over = station->stopOver() && over;
    return over;
}

std::chrono::milliseconds Session::lookAgainIn() const
{
    const std::lock_guard lock(stationsMutex_);
    std::optional<std::chrono::milliseconds> soonest;
    for (const auto& station : stations_) {
        const auto in = station->lookAgainIn();
        // A 0 is left out, or it would win as the minimum: answers of 0, 300 and 120 ms give 120.
        if (in.count() > 0)
            soonest = soonest ? std::min(*soonest, in) : in;
    }
    return soonest.value_or(std::chrono::milliseconds(0));
}

std::optional<std::string> Session::recordsServer() const
{
    // Worked out from the setup alone, without keeping(), so that asking for the address does not
    // open the history.
    return recordsUrl(setup_.records.urlOption, setup_.records.recordsConfig);
}

ServerReply<std::vector<RunRecord>> Session::serverRecords(const std::string& url, const RecordFilter& filter)
{
    // The filter can be captured by reference because ask() puts the question before it returns.
    return keeping().ask(url, [&filter](RecordsServer& server) { return server.list(filter); });
}

ServerReply<Fleet> Session::fleet(const std::string& url)
{
    return keeping().ask(url, [](RecordsServer& server) { return server.fleet(); });
}

ServerReply<std::vector<ServerChain>> Session::serverChains(const std::string& url)
{
    return keeping().ask(url, [](RecordsServer& server) { return server.chains(); });
}

} // namespace zel
