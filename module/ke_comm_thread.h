#pragma once
// The worker that updates the radio module inside the logger.
//
// The job, after the base has opened the port at 9600 baud and reset the
// logger link:
//   identify   logger command 1 (logger class and version), command 3 with
//              information index 2 (update class, platform, print of the
//              module) and index 0/1 (the firmware the module runs now);
//   select     the first image of the store that fits the module;
//   program    bootloader kind 4: logger command 2 switches the logger to a
//              pass-through, the port is reopened at 57600 baud and the image
//              goes to the module's bootloader in framed commands;
//              bootloader kind 5: the DFU tool that the program carries is
//              written with the image package into a private directory, the
//              logger is switched to pass-through, the port is released and
//              the tool programs the module; its output becomes progress and
//              report lines;
//   settle     25 s (kind 4) or 8 s (kind 5) for the module to write its
//              flash and restart;
//   verify     reopen at 9600 baud and ask the module which firmware it runs:
//              only the class and version of the image count as success.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/firmware_header.h"
#include "link/comm_thread.h"
#include "module/frame_receiver.h"
#include "module/output_filter.h"

namespace zel {

class TKECommThread : public TCommThread {
public:
    static constexpr int kBootloaderBaud = 57600;

    TKECommThread(std::shared_ptr<EventSink> window, std::int32_t cmd, std::string port, Clock& clock = systemClock());

protected:
    void executeCmd() override;

    // Module link: one frame out of FTxBuffer, one frame into FRxBuffer.
    void sendFrame(std::uint8_t firstByte, std::size_t dataLength);
    void startReplyTimer();
    void receiveFrame();
    void waitPOR();

    // Direct image transfer to a bootloader of kind 4.
    void transferImage(int imageIndex);
    void sendBegin(std::int32_t imageSize, std::int32_t storedSize);
    void sendData(std::int32_t offset, std::int32_t blockLength, const std::uint8_t* block);
    void sendEnd();

    // The DFU tool run for a bootloader of kind 5.
    void runDfuTool(int imageIndex);
    bool saveResource(std::string_view resourceName, const std::filesystem::path& file);
    bool runConsole(const std::vector<std::string>& commandLine);
    void onToolWork();
    void onToolLine(const std::string& line);
    void onToolComplete();

private:
    struct ModuleIdentity {
        std::uint16_t updateClass;
        std::uint16_t platform;
        std::uint16_t print;
    };

    void identifyLogger();
    ModuleIdentity identifyModule();
    void reportRunningFirmware();
    void selectImage(const ModuleIdentity& module);
    int programModule(const TBl3FileHeader& image);
    void settle(int seconds);
    void verify(const TBl3FileHeader& image);

    void sendModuleCommand(std::size_t dataLength);
    std::uint16_t answerWord(std::size_t highAt, std::size_t lowAt) const;

    FrameReceiver FReceiver;
    // The output line splitter of the running tool; only while it runs.
    std::unique_ptr<OutputFilter> fOutFilter;
};

} // namespace zel
