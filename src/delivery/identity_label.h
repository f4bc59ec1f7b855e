// Identity labels: a device's credential identity "vesk/mls/v1/<installation>/
// <account>/<device>" and a vault's "vesk/recovery/v1/<installation>/<account>/
// <id>". make_identity_label builds one; split_identity_label checks that the label is valid UTF-8 (strictly,
// text/utf8.h) and splits it on every "/" (empty pieces count, so a trailing
// "/" adds an empty piece); has_label_form checks the six-piece form of one
// kind. Used by the delivery statement check and the custodian enrollment
// check, each with its own error codes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"

namespace vesk_crypto::delivery {

// Positions of the pieces that follow "vesk", the kind and "v1".
inline constexpr std::size_t kInstallationPiece = 3;
inline constexpr std::size_t kAccountPiece = 4;
inline constexpr std::size_t kOwnerPiece = 5;  // the device, or the vault's id

// The label "vesk/<kind>/v1/<installation>/<account>/<owner>" ("mls" for a
// device, "recovery" for a vault); the pieces are taken as given.
std::string make_identity_label(std::string_view kind, std::string_view installation, std::string_view account,
                                std::string_view owner);

// The pieces of the label as views into it, or nullopt when the label is not
// valid UTF-8.
std::optional<std::vector<std::string_view>> split_identity_label(ByteView label);

// Whether `pieces` are six, beginning "vesk", `kind` ("mls" for a device,
// "recovery" for a vault) and "v1".
bool has_label_form(const std::vector<std::string_view>& pieces, std::string_view kind);

}  // namespace vesk_crypto::delivery
