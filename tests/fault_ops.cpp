/*
 * Stands between the library and the real platform operations: each wrapper decides whether this
 * call is to fail, and otherwise passes it to the real function and books what was acquired or
 * given back. The wrappers are plain functions, so they reach the test's plans and books through
 * one file-wide pointer, which the InjectedFaults constructor sets before it installs them. Calls
 * that can fail go through one shared check that numbers them; unmapView, closeMapping and
 * freeBlock skip it, so they appear in no trace and cannot be chosen to fail.
 */
#include "fault_ops.h"

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace cassix::testing {
namespace {

using platform::Handle;
using platform::Ops;

// The wrappers use this without a null check, so they may run only while an InjectedFaults lives.
InjectedFaults* active = nullptr;

// Counts the call of the operation name under its own plan and in the
// order of all; true, with the thread's last error set as the system would
// set it, when this call is to fail.
bool Fails(FaultPlan& plan, const char* name) {
    // Recorded before the decision, so the trace's size is this call's number, from 1. With failAt
    // 3, two calls pass and the third fails; failAt 0 never matches.
    active->trace.push_back(name);
    uint32_t code = 0;
    // Asked even when failAt picks this call, so that the operation's own count stays right. If
    // both choose the call, failCode wins.
    const bool planned = plan.Fails(code);
    if (active->trace.size() == active->failAt) {
        code = active->failCode;
    } else if (!planned) {
        return false;
    }
    Ops().setLastError.real(code);
    return true;
}

// A handle missing from live, closed twice or never booked, is noted as misuse rather than
// stopping the test.
void Release(std::set<Handle>& live, Handle handle, const char* what) {
    if (live.erase(handle) == 0) active->misuse.push_back(std::string(what) + " of a handle not open");
}

Handle OpenRead(const char* path) {
    if (Fails(active->openRead, "openRead")) return nullptr;
    Handle file = Ops().openRead.real(path);
    if (file != nullptr) active->files.insert(file);
    return file;
}

bool GetFileSize(Handle file, uint64_t* size) {
    if (Fails(active->getFileSize, "getFileSize")) return false;
    return Ops().getFileSize.real(file, size);
}

Handle CreateMapping(Handle file, uint64_t size) {
    if (Fails(active->createMapping, "createMapping")) return nullptr;
    Handle mapping = Ops().createMapping.real(file, size);
    if (mapping != nullptr) active->mappings.insert(mapping);
    return mapping;
}

const uint8_t* MapView(Handle mapping, uint64_t size) {
    if (Fails(active->mapView, "mapView")) return nullptr;
    const uint8_t* view = Ops().mapView.real(mapping, size);
    if (view != nullptr) active->views.insert(view);
    return view;
}

bool UnmapView(const uint8_t* view, uint64_t size) {
    if (active->views.erase(view) == 0) active->misuse.push_back("unmapView of a view not mapped");
    return Ops().unmapView.real(view, size);
}

bool CloseMapping(Handle mapping) {
    Release(active->mappings, mapping, "closeMapping");
    return Ops().closeMapping.real(mapping);
}

bool CloseFile(Handle file) {
    // Taken out before the close, so that a later handle with the same value is not mistaken for
    // an output.
    const bool output = active->outputs.erase(file) != 0;
    Release(active->files, file, "closeFile");
    // The handle is gone whatever the report says, as with the system's own.
    const bool fail = Fails(active->closeFile, "closeFile");
    if (fail && !output) active->failedInputClose = true;
    // The real close below may change the last error, so the injected code is kept here and put
    // back after it.
    const uint32_t code = Ops().getLastError.real();
    const bool closed = Ops().closeFile.real(file);
    if (fail) {
        Ops().setLastError.real(code);
        return false;
    }
    return closed;
}

void* AllocZeroed(size_t bytes) {
    if (Fails(active->allocZeroed, "allocZeroed")) return nullptr;
    void* block = Ops().allocZeroed.real(bytes);
    if (block != nullptr) active->blocks.insert(block);
    return block;
}

void FreeBlock(void* block) {
    if (active->blocks.erase(block) == 0) active->misuse.push_back("freeBlock of a block not allocated");
    Ops().freeBlock.real(block);
}

Handle CreateTemp(const char* target, char* tempPath, size_t capacity) {
    if (Fails(active->createTemp, "createTemp")) return nullptr;
    Handle file = Ops().createTemp.real(target, tempPath, capacity);
    if (file != nullptr) {
        active->files.insert(file);
        active->outputs.insert(file);
    }
    return file;
}

// An injected failure writes nothing at all, not a part of the data.
bool WriteFile(Handle file, const void* data, size_t bytes) {
    if (Fails(active->writeFile, "writeFile")) return false;
    return Ops().writeFile.real(file, data, bytes);
}

bool ReplaceFile(const char* from, const char* to) {
    if (Fails(active->replaceFile, "replaceFile")) return false;
    return Ops().replaceFile.real(from, to);
}

// An injected failure leaves the file in place.
bool RemoveFile(const char* path) {
    if (Fails(active->removeFile, "removeFile")) return false;
    return Ops().removeFile.real(path);
}

template <typename Replacement>
void Replace(const char* name, Replacement replacement) {
    EXPECT_TRUE(platform::SetPlatformOp(name, replacement)) << "no platform operation " << name;
}

}  // namespace

SeamsRestored::~SeamsRestored() { platform::ResetSeams(); }

// Each planned failure hits one call only: with failures {2: 112}, call 1 passes, call 2 gives 112
// and call 3 passes again. On false, code is left unchanged.
bool FaultPlan::Fails(uint32_t& code) {
    ++calls;
    const auto found = failures.find(calls);
    if (found == failures.end()) return false;
    code = found->second;
    return true;
}

InjectedFaults::InjectedFaults() {
    // One at a time, as the library runs one conversion at a time.
    EXPECT_EQ(active, nullptr) << "InjectedFaults nested";
    active = this;
    Replace("openRead", OpenRead);
    Replace("getFileSize", GetFileSize);
    Replace("createMapping", CreateMapping);
    Replace("mapView", MapView);
    Replace("unmapView", UnmapView);
    Replace("closeMapping", CloseMapping);
    Replace("closeFile", CloseFile);
    Replace("allocZeroed", AllocZeroed);
    Replace("freeBlock", FreeBlock);
    Replace("createTemp", CreateTemp);
    Replace("writeFile", WriteFile);
    Replace("replaceFile", ReplaceFile);
    Replace("removeFile", RemoveFile);
}

InjectedFaults::~InjectedFaults() {
    // The seams go back first, so that no wrapper is still installed once active is null.
    platform::ResetSeams();
    active = nullptr;
}

}  // namespace cassix::testing
