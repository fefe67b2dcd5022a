/*
 * Keeps one replaceable process-wide factory and makes reporters from it, or a do-nothing one
 * while it is empty.
 */
#include "engine/run_reporter.h"

#include <utility>

namespace tavrix {
namespace {

// Built on first call, so static initialisation order cannot matter.
RunReporterFactory& Factory() {
  static RunReporterFactory factory;
  return factory;
}

}  // namespace

void SetRunReporterFactory(RunReporterFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<IRunReporter> MakeRunReporter(const RunFacts& facts, const std::string& statsUrl, bool installMode) {
  if (Factory()) return Factory()(facts, statsUrl, installMode);
  return std::make_unique<NullRunReporter>();
}

}  // namespace tavrix
