// Feeds arbitrary bytes to the bridge's line reader (both size rules) and decodes every line it yields, as a bridge
// server does with what a native host sends. Any outcome but a record or a BridgeMessageError is a fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "morlisse/integrations/windows_projection.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // The whole input as one line, as the decoder sees a complete line.
    try {
        morlisse::decode_bridge_line(input);
    } catch (const morlisse::BridgeMessageError&) {
    }

    // The input as a stream cut into uneven pieces, through both readers.
    for (bool measure : {true, false}) {
        morlisse::BridgeLineReader reader(measure);
        std::size_t offset = 0;
        std::size_t piece = 1;
        try {
            while (offset < input.size()) {
                std::size_t take = std::min(piece, input.size() - offset);
                reader.append(input.substr(offset, take));
                offset += take;
                piece = piece * 3 + 1;
                while (auto line = reader.next_line()) {
                    try {
                        morlisse::BridgeIncoming message = morlisse::decode_bridge_line(*line);
                        if (auto* ack = std::get_if<morlisse::BridgeAck>(&message)) {
                            morlisse::settle_bridge_ack(ack->session_id, ack->seq, *ack);
                        }
                    } catch (const morlisse::BridgeMessageError&) {
                    }
                }
            }
        } catch (const morlisse::BridgeMessageError&) {
        }
    }
    return 0;
}
