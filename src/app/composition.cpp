#include "app/composition.h"

#include "platform/working_set.h"

#ifndef _WIN32
#include "core/acquisition/channels.h"
#include "core/publication/own_area.h"

#include <cerrno>
#include <cstdio>
#endif

#include <memory>
#include <utility>

SamplingCycle::Hooks ProgramHooks() {
#ifdef _WIN32
    return ProgramHooks(CompanionAreaName, MbmAreaName);
#else
    return ProgramHooks(CompanionAreaName, MbmAreaName, DefaultOwnAreaName());
#endif
}

SamplingCycle::Hooks ProgramHooks(std::string companionArea, std::string mbmArea,
                                  [[maybe_unused]] std::string ownArea) {
    // Shared by the copies of the hook: the mappings it keeps live as long as any of them.
    auto publisher =
        std::make_shared<const Publisher>(std::move(companionArea), std::move(mbmArea));
#ifndef _WIN32
    if (!ownArea.empty()) {
        auto own = std::make_shared<OwnAreaPublication>(std::move(ownArea));
        if (own->state() != OwnAreaPublication::State::Publishing) {
            // The peers' areas are written all the same; only the tenths are missing.
            std::fprintf(stderr, "%s: tenths of a degree are not published: %s\n",
                         program_invocation_short_name, own->error().c_str());
        }
        return {[publisher, own] {
                    publisher->PublishReadings();
                    own->Publish(Channels);
                },
                [] { TrimWorkingSet(); }};
    }
#endif
    return {[publisher] { publisher->PublishReadings(); }, [] { TrimWorkingSet(); }};
}
