// Every bake step, in the order they run. A new kind of asset is a file of its own under
// tools/bake/ with a Plan function, and one line here (docs/content.md).
#include "tools/bake/bake.h"
#include "tools/bake/fonts.h"

void PlanWidgetKit(TBaker& baker, std::vector<TBakeJob>& jobs);
void PlanAnimationArt(TBaker& baker, std::vector<TBakeJob>& jobs);
void PlanCopies(TBaker& baker, std::vector<TBakeJob>& jobs);
void PlanSounds(TBaker& baker, std::vector<TBakeJob>& jobs);
void PlanMusic(TBaker& baker, std::vector<TBakeJob>& jobs);
void PlanModules(TBaker& baker, std::vector<TBakeJob>& jobs);
void PlanScenes(TBaker& baker, std::vector<TBakeJob>& jobs);
void PlanObjects(TBaker& baker, std::vector<TBakeJob>& jobs);
void PlanGamePanel(TBaker& baker, std::vector<TBakeJob>& jobs);
void PlanPortraits(TBaker& baker, std::vector<TBakeJob>& jobs);
void PlanGameEffects(TBaker& baker, std::vector<TBakeJob>& jobs);

const std::vector<TBakeStep>& BakeSteps() {
  static const std::vector<TBakeStep> steps = {
      {"fonts", 1, PlanFonts},
      {"sounds", 1, PlanSounds},
      {"music", 1, PlanMusic},
      {"modules", 1, PlanModules},
      {"widgetkit", 1, PlanWidgetKit},
      {"scenes", 2, PlanScenes},
      {"objects", 1, PlanObjects},
      {"gamepanel", 1, PlanGamePanel},
      {"portraits", 1, PlanPortraits},
      {"animart", 2, PlanAnimationArt},
      {"gamefx", 1, PlanGameEffects},
      // Last: it copies the sources no other step claimed.
      {"copy", 1, PlanCopies},
  };
  return steps;
}
