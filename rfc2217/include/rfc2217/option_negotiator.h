// Telnet option negotiation that cannot loop: each side of each option keeps one of four
// states and a queued wish (the "Q method" of RFC 1143). An answer is never answered, and a
// request that would not change an option's state gets no reply.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace comm::rfc2217 {

/// A negotiation command to send: IAC verb option.
struct Negotiation {
    std::uint8_t verb;
    std::uint8_t option;
    bool operator==(const Negotiation&) const = default;
};

class OptionNegotiator {
  public:
    /// Which side of an option: `Local` is what we do (WILL/WONT from us, DO/DONT from the
    /// peer), `Remote` what the peer does (DO/DONT from us, WILL/WONT from the peer).
    enum class Side : std::uint8_t { Local, Remote };

    /// Whether we agree when the peer asks to enable `option` on `side`. Default: refuse all.
    void setAccepted(Side side, std::uint8_t option, bool accepted);

    /// Asks to enable or disable `option` on `side`. Gives the command to send, if any (none
    /// when the option already is, or is already heading, that way).
    std::optional<Negotiation> request(Side side, std::uint8_t option, bool enable);

    /// Takes a received WILL, WONT, DO or DONT and gives the reply to send, if any.
    std::optional<Negotiation> receive(std::uint8_t verb, std::uint8_t option);

    bool isEnabled(Side side, std::uint8_t option) const;
    /// True while a request of ours for this option waits for the peer's answer.
    bool isPending(Side side, std::uint8_t option) const;

  private:
    enum class State : std::uint8_t { No, Yes, WantNo, WantYes };
    struct OptionState {
        State state = State::No;
        bool queuedOpposite = false;
        bool accepted = false;
    };

    OptionState& at(Side side, std::uint8_t option);
    const OptionState& at(Side side, std::uint8_t option) const;
    static std::optional<Negotiation> onEnable(OptionState& s, Side side, std::uint8_t option);
    static std::optional<Negotiation> onDisable(OptionState& s, Side side, std::uint8_t option);

    std::array<OptionState, 256> local_{};
    std::array<OptionState, 256> remote_{};
};

}  // namespace comm::rfc2217
