#pragma once
// A bench's history with many finished records that wait for the records
// server, made in one transaction, as a bench that was cut off from its
// server for a long while holds them. Each record is finished, has its own
// uuid and names `bench`.

#include <filesystem>
#include <string>

namespace zel::test {

void fillWithWaitingRecords(const std::filesystem::path& history, int count, const std::string& bench);

} // namespace zel::test
