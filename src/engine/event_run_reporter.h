// The run reporter the setup uses: the statistics subsystem's EventReporter
// behind the dialog's IRunReporter, with the facts only this layer knows
// (machine identifier, short Windows name, UI language code) filled in.
#pragma once

#include <memory>
#include <string>

#include "engine/run_reporter.h"
#include "stats/event_reporter.h"

namespace tavrix {

// The setup's report inputs: ReportInputs::Defaults() plus GetMachineId,
// GetWindowsName and the three-letter code of the UI language chosen by
// InitLanguage (read when a report is built).
ReportInputs SetupReportInputs();

// The EventRecord of a run's facts.
EventRecord MakeEventRecord(const RunFacts& facts);

// Makes MakeRunReporter create the real reporter; the entry calls it before
// the dialog starts.
void UseEventRunReporter();

// The real reporter of a run.
std::unique_ptr<IRunReporter> MakeEventRunReporter(const RunFacts& facts, const std::string& statsUrl,
                                                   bool installMode);
// Same, with the inputs given (tests).
std::unique_ptr<IRunReporter> MakeEventRunReporter(const RunFacts& facts, const std::string& statsUrl, bool installMode,
                                                   ReportInputs inputs);

}  // namespace tavrix
