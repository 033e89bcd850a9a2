// The input box that asks for the database password; what is typed is shown
// as dots.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace formetta::shell {

// The text typed, or std::nullopt for Cancel.
std::optional<std::string> askPasswordDialog(QWidget* parent, std::string_view prompt);

}  // namespace formetta::shell
