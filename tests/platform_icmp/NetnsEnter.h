#pragma once

// Re-runs the current program under `unshare -n sh <script>` unless it already runs there.
// Returns only inside the namespace; exits when the re-run can't be started.
void EnterOwnNetworkNamespace(int argc, char** argv, const char* script);
