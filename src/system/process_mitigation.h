// The redirection trust policy: the system then refuses, for this process,
// junctions (and other file-system redirections) that a non-administrator
// made, so a junction planted in a folder the user can write does not lead
// an elevated open anywhere. Newer Windows 10 and 11 know the policy;
// Windows 7 has no SetProcessMitigationPolicy at all, and Wine accepts the
// call without keeping the policy. It is looked up at run time and read
// back after it is set.
#pragma once

namespace tavrix {

enum class RedirectionTrust {
  kOn,          // set, and the system reports it in force
  kNoFunction,  // the system has no SetProcessMitigationPolicy (Windows 7)
  kRefused,     // the system refused the policy (a Windows that does not know it)
  kNotKept,     // accepted, but the system does not report it in force (Wine)
};

// Turns the policy on for this process; what the system did.
RedirectionTrust EnableRedirectionTrust();
// The log text of a state ("on", "not available: ...").
const char* RedirectionTrustText(RedirectionTrust state);

}  // namespace tavrix
