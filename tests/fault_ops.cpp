#include "fault_ops.h"

#include "platform/platform.h"

namespace cassix::testing {
namespace {

using platform::Handle;
using platform::NativeOps;
using platform::Ops;

InjectedFaults* active = nullptr;

template <typename T>
T Failed(T failure, uint32_t code) {
    NativeOps().setLastError(code);
    return failure;
}

Handle OpenRead(const char* path) {
    uint32_t code = 0;
    if (active->openRead.Fails(code)) return Failed<Handle>(nullptr, code);
    return NativeOps().openRead(path);
}

void* AllocZeroed(size_t bytes) {
    uint32_t code = 0;
    if (active->allocZeroed.Fails(code)) return Failed<void*>(nullptr, code);
    return NativeOps().allocZeroed(bytes);
}

Handle CreateTemp(const char* target, char* tempPath, size_t tempCapacity) {
    uint32_t code = 0;
    if (active->createTemp.Fails(code)) return Failed<Handle>(nullptr, code);
    return NativeOps().createTemp(target, tempPath, tempCapacity);
}

bool WriteFile(Handle file, const void* data, size_t bytes) {
    uint32_t code = 0;
    if (active->writeFile.Fails(code)) return Failed(false, code);
    return NativeOps().writeFile(file, data, bytes);
}

bool CloseFile(Handle file) {
    uint32_t code = 0;
    const bool fails = active->closeFile.Fails(code);
    const bool closed = NativeOps().closeFile(file);
    if (fails) return Failed(false, code);
    return closed;
}

bool ReplaceFile(const char* from, const char* to) {
    uint32_t code = 0;
    if (active->replaceFile.Fails(code)) return Failed(false, code);
    return NativeOps().replaceFile(from, to);
}

}  // namespace

bool FaultPlan::Fails(uint32_t& code) {
    ++calls;
    const auto found = failures.find(calls);
    if (found == failures.end()) return false;
    code = found->second;
    return true;
}

InjectedFaults::InjectedFaults() {
    active = this;
    platform::PlatformOps& ops = Ops();
    ops.openRead = OpenRead;
    ops.allocZeroed = AllocZeroed;
    ops.createTemp = CreateTemp;
    ops.writeFile = WriteFile;
    ops.closeFile = CloseFile;
    ops.replaceFile = ReplaceFile;
}

InjectedFaults::~InjectedFaults() { active = nullptr; }

OpsRestored::~OpsRestored() { Ops() = NativeOps(); }

}  // namespace cassix::testing
