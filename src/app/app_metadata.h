#pragma once

// The application's identity (name, desktop ID; the version comes from version.h) and its
// registration with Qt, done on the main thread before the application object is made.

#include "base/version.h"

namespace orvane::app {

inline constexpr const char* kAppId = "Orvane";
inline constexpr const char* kAppName = "Orvane";
inline constexpr const char* kDesktopId = "example.pellicor.Orvane";

// Registers the packaged application metadata with Qt (name, version, desktop identifier).
// Runs before the application object is made.
void RegisterAppMetadata();

}  // namespace orvane::app
