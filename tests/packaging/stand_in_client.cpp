// Stands in for orvane.exe (and for an earlier version's Uninstall.exe) in the per-user installer's
// test under Wine: the installer is under test, not the client.
//   stand_in --background      a running client: holds a mutex named after its own path, notes the
//                              start in starts.txt beside itself, and waits (two minutes at most)
//   stand_in --probe PROGRAM   exits 0 when a client runs from PROGRAM, 1 when none does
//   stand_in [anything else]   a program that was run: writes ran.txt beside itself and ends

#include <windows.h>

#include <cwctype>
#include <string>

namespace {

// The mutex of a client that runs from `program` (a full path; letter case does not count).
std::wstring MutexName(std::wstring program) {
    wchar_t full[MAX_PATH] = {};
    if (GetFullPathNameW(program.c_str(), MAX_PATH, full, nullptr) > 0) program = full;
    std::wstring name = L"orvane-stand-in.";
    for (wchar_t c : program) name += (c == L'\\' || c == L':') ? L'_' : static_cast<wchar_t>(std::towlower(c));
    return name;
}

std::wstring ThisProgram() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

void AppendBeside(const wchar_t* file) {
    std::wstring path = ThisProgram();
    path.resize(path.find_last_of(L'\\') + 1);
    path += file;
    HANDLE handle = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(handle, "x\n", 2, &written, nullptr);
    CloseHandle(handle);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"--probe" && argc > 2) {
        HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, MutexName(argv[2]).c_str());
        if (mutex == nullptr) return 1;
        CloseHandle(mutex);
        return 0;
    }
    if (mode == L"--background") {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, MutexName(ThisProgram()).c_str());
        AppendBeside(L"starts.txt");
        Sleep(120000);
        if (mutex != nullptr) CloseHandle(mutex);
        return 0;
    }
    AppendBeside(L"ran.txt");
    return 0;
}
