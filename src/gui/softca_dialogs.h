#pragma once
// The two questions the software CA asks the user: a container's PIN and which certificate.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace quenby {

// The PIN for the holder's container; nullopt when the user cancels.
std::optional<std::string> askPinDialog(QWidget* parent, const std::string& holder);
// The index of the chosen holder; nullopt when the user cancels.
std::optional<size_t> chooseCertificateDialog(QWidget* parent, const std::vector<std::string>& holders);

}  // namespace quenby
