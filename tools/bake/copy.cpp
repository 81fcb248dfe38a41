// Hand-written sources (layouts, locations, configuration, animations) go into the root as
// they are, at the same place: content/win/Main.win becomes win\Main.win.
#include "engine/core/stream.h"
#include "tools/bake/bake.h"

void PlanCopies(TBaker& baker, std::vector<TBakeJob>& jobs) {
  for (const std::string& rel : baker.ContentFiles()) {
    if (baker.Claimed(rel)) continue;
    TBakeJob job;
    job.Name = rel;
    job.Inputs = {baker.ContentPath(rel)};
    job.Outputs = {rel};
    job.Run = [](TBaker& b, const TBakeJob& j) {
      b.WriteOutput(j.Outputs[0], LoadStringFromFile(j.Inputs[0]));
    };
    jobs.push_back(std::move(job));
  }
}
