#pragma once
// A web view that does nothing: the call transport only needs one to be there.
#include <string>

#include "platform/platform.hpp"

namespace pellanova::bench {

class NullWebView : public platform::WebView {
 public:
  Result<void> evaluate_script(platform::DocumentId, const std::string&) override { return {}; }
  Result<void> navigate(const std::string&) override { return {}; }
  void set_theme(platform::Theme) override {}
  platform::PhysicalPosition position() const override { return {}; }
  platform::PhysicalSize size() const override { return {}; }
  std::string url() const override { return {}; }
};

}  // namespace pellanova::bench
