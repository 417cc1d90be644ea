// DLLs of the system, loaded from the system folder only. Internal to the Win32 backend.
//
// The loader's standard search looks in the program's own folder and the current folder before
// the system folder, so a DLL of the same name lying beside the program (a downloads folder) or
// in the folder it was started from would be loaded instead of the system's. Only KnownDLLs are
// imported (the loader takes those from the system's own list); everything else is loaded here.
#pragma once

#include <windows.h>

namespace tvx::platform::win32 {

// Restricts the process's DLL search to the system folder (SetDefaultDllDirectories, looked up
// at run time: Windows 6.0 and 6.1 without update KB2533623 lack it) and takes the current
// folder out of the search (SetDllDirectoryW with an empty name). Runs once, from a static
// initialiser of the backend (Win32Platform.cpp) ahead of those of default priority, and from
// every LoadSystemLibrary; calling it again does nothing.
void RestrictDllSearch() noexcept;

// Whether the process-wide restriction is in force (SetDefaultDllDirectories was found and
// succeeded).
bool DllSearchRestricted() noexcept;

// Loads a DLL of the system folder by its file name ("d2d1.dll"): with LOAD_LIBRARY_SEARCH_SYSTEM32
// where the system has it, else by its full path in the system folder with
// LOAD_WITH_ALTERED_SEARCH_PATH, so that the DLL's own dependencies are searched from the system
// folder first too. Returns nullptr when the DLL is missing.
HMODULE LoadSystemLibrary(const wchar_t* name) noexcept;

// Where the restriction is missing (RestrictDllSearch calls it then): loads by full path the
// system DLLs that the system's own DLLs load by bare name, so those loads find them loaded
// instead of searching the program's folder.
void LoadAheadOfTheSystem() noexcept;

// The load where the restriction is missing: the full path in the system folder, with
// LOAD_WITH_ALTERED_SEARCH_PATH (the DLL's dependencies are searched from its own folder first).
HMODULE LoadSystemLibraryByPath(const wchar_t* name) noexcept;

} // namespace tvx::platform::win32
