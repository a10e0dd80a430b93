// Message handlers and the yield function. The older interface's handler procedures
// take the message as an unsigned machine word; MLCreateMessageHandler adapts one to
// the current handler type through a fixed set of forwarding functions, so that both
// generations attach their handlers with the same MLSetMessageHandler.
#include <array>
#include <atomic>
#include <mutex>
#include <utility>

#include "link_internal.h"

namespace {

constexpr size_t kHandlerSlots = 32;

struct HandlerSlot {
  std::atomic<MLHandlerProcPtr> proc{nullptr};
  void *data = nullptr;
};

std::array<HandlerSlot, kHandlerSlots> slots;
std::mutex slots_mutex;

template <size_t Slot>
void forward(MLINK link, int message, int argument) {
  if (MLHandlerProcPtr proc = slots[Slot].proc.load(std::memory_order_acquire))
    proc(link, static_cast<unsigned long>(static_cast<unsigned int>(message)), argument);
}

template <size_t... Slot>
constexpr std::array<MLMessageHandlerObject, kHandlerSlots> make_forwarders(
    std::index_sequence<Slot...>) {
  return {&forward<Slot>...};
}

constexpr std::array<MLMessageHandlerObject, kHandlerSlots> forwarders =
    make_forwarders(std::make_index_sequence<kHandlerSlots>{});

}  // namespace

extern "C" {

int MLSetMessageHandler(MLINK link, MLMessageHandlerObject handler) {
  if (link == nullptr) return 0;
  link->handler = handler;
  return 1;
}

MLMessageHandlerObject MLGetMessageHandler(MLINK link) {
  return link == nullptr ? nullptr : link->handler;
}

// The same procedure and data give the same object, so a program that makes its
// handler again on every run does not use up the slots.
MLMessageHandlerObject MLCreateMessageHandler(MLENV, MLHandlerProcPtr proc, void *data) {
  if (proc == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(slots_mutex);
  for (size_t i = 0; i < kHandlerSlots; ++i) {
    if (slots[i].proc.load() == proc && slots[i].data == data) return forwarders[i];
  }
  for (size_t i = 0; i < kHandlerSlots; ++i) {
    if (slots[i].proc.load() == nullptr) {
      slots[i].data = data;
      slots[i].proc.store(proc, std::memory_order_release);
      return forwarders[i];
    }
  }
  return nullptr;
}

void MLDestroyMessageHandler(MLMessageHandlerObject handler) {
  std::lock_guard<std::mutex> lock(slots_mutex);
  for (size_t i = 0; i < kHandlerSlots; ++i) {
    if (forwarders[i] == handler) {
      slots[i].proc.store(nullptr);
      slots[i].data = nullptr;
    }
  }
}

int MLSetYieldFunction(MLINK link, MLYieldFunctionObject yielder) {
  if (link == nullptr) return 0;
  link->yielder = yielder;
  return 1;
}

MLYieldFunctionObject MLGetYieldFunction(MLINK link) {
  return link == nullptr ? nullptr : link->yielder;
}

}  // extern "C"
