#include "app/composition.h"

#include "platform/working_set.h"

#include <memory>
#include <utility>

SamplingCycle::Hooks ProgramHooks(std::string companionArea, std::string mbmArea) {
    // Shared by the copies of the hook: the mappings it keeps live as long as any of them.
    auto publisher =
        std::make_shared<const Publisher>(std::move(companionArea), std::move(mbmArea));
    return {[publisher] { publisher->PublishReadings(); }, [] { TrimWorkingSet(); }};
}
