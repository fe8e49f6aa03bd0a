#pragma once
// A bench of simulated loggers for tests: each logger is plugged in under a
// fixed name, a link in a folder of the test's to the simulator's port
// (itself a link, gone before its pseudo-terminal), so that a logger plugged in again comes back under the
// same name, as it does on a USB hub. The port list may be read from any
// thread.

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/logger-sim/logger_sim.h"

namespace zel::test {

class LoggerHub {
public:
    // The folder is made under the temporary path: `name` and the process id.
    explicit LoggerHub(const std::string& name)
        : folder_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(folder_);
    }
    ~LoggerHub()
    {
        loggers_.clear();
        std::filesystem::remove_all(folder_);
    }
    LoggerHub(const LoggerHub&) = delete;
    LoggerHub& operator=(const LoggerHub&) = delete;

    // Plugs in a simulated logger under `name`; gives its port.
    std::string plugIn(const std::string& name, sim::SimOptions options = {})
    {
        const std::filesystem::path port = folder_ / name;
        auto logger = std::make_unique<sim::LoggerSim>(options);
        std::filesystem::remove(port);
        std::filesystem::create_symlink(logger->portPath(), port);
        std::lock_guard lock(mutex_);
        loggers_[port.string()] = std::move(logger);
        return port.string();
    }

    void unplug(const std::string& port)
    {
        std::unique_ptr<sim::LoggerSim> gone;
        {
            std::lock_guard lock(mutex_);
            gone = std::move(loggers_[port]);
            loggers_.erase(port);
        }
        std::filesystem::remove(port);
    }

    std::vector<std::string> ports() const
    {
        std::lock_guard lock(mutex_);
        std::vector<std::string> list;
        for (const auto& [port, logger] : loggers_)
            list.push_back(port);
        return list;
    }

    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    mutable std::mutex mutex_;
    std::map<std::string, std::unique_ptr<sim::LoggerSim>> loggers_;
};

} // namespace zel::test
