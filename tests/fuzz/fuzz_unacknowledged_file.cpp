// The file of unacknowledged alerts as another program may have left it: whatever it holds is read
// within bounds, never crashes, and what is kept of it is written back readable.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "monitoring/unacknowledged.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("orvane-fuzz-unacknowledged-" + std::to_string(::getpid()));
    static const std::filesystem::path file = dir / "unacknowledged.json";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::size_t before = 0;
    {
        orvane::UnacknowledgedAlerts kept(file, "https://portal.example", 1);
        before = kept.Alerts().size();
        if (before > orvane::UnacknowledgedAlerts::kMostKept) __builtin_trap();
        orvane::Alert alert;
        alert.ID = 1'000'000;
        alert.Title = "t";
        kept.Add(alert);
        kept.Flush();
    }
    orvane::UnacknowledgedAlerts again(file, "https://portal.example", 1);
    if (!again.Contains(1'000'000)) __builtin_trap();
    return 0;
}
