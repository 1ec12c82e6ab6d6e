#pragma once

#include "Platform/UI/NSUserActivity.h"
#include "Platform/UI/UIOpenURLContext.h"

#include <memory>
#include <set>

namespace vek {

// What a scene is connected with: URLs to open and activities to continue.
struct UISceneConnectionOptions {
    std::set<std::shared_ptr<UIOpenURLContext>> urlContexts;
    std::set<std::shared_ptr<NSUserActivity>> userActivities;
};

}  // namespace vek
