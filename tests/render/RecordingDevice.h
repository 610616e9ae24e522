/*
 * CRecordingDevice builds on CNullDevice and appends each matrix apply, font creation and font
 * deletion to calls, while counting the three matrix kinds separately. Every font it makes holds a
 * pointer to that same vector and adds "font deleted" from its destructor, so a DeleteFont shows
 * as "DeleteFont" followed by "font deleted". State-block handles are counted up from nextBlock,
 * and released handles are kept in releasedBlocks in order.
 */
#pragma once
// A test double of the render device: every API-facing operation only records that it was called,
// so the base class's bookkeeping can be checked call by call.
#include "render/Font.h"
#include "render/RenderDevice.h"
#include "support/NullDevice.h"

#include <string>
#include <vector>

class CRecordingFont : public CFont
{
public:
    explicit CRecordingFont(std::vector<std::string>* log) : m_log(log) {}
    ~CRecordingFont() override { m_log->push_back("font deleted"); }
    void Print(int, int, const char*, ...) override {}

private:
    std::vector<std::string>* m_log;
};

class CRecordingDevice : public CNullDevice
{
public:
    std::vector<std::string> calls;
    int projectionCalls = 0, viewCalls = 0, worldCalls = 0;
    // The first finished state block gets handle 100, the next 101, and so on.
    int nextBlock = 100;
    std::vector<int> releasedBlocks;

    // Fonts write into calls as they are destroyed. Members are destroyed before the base
    // destructor runs, so the fonts are released here while calls still exists.
    ~CRecordingDevice() override { ReleaseFonts(); }

    std::string GetDescription() override { return "Recording device"; }
    CFont* CreateFont(const std::string& fileName) override
    {
        calls.push_back("CreateFont " + fileName);
        return new CRecordingFont(&calls);
    }
    void DeleteFont(CFont* font) override
    {
        calls.push_back("DeleteFont");
        delete font;
    }

protected:
    void ApplyProjectionMatrix(const Matrix&) override
    {
        ++projectionCalls;
        calls.push_back("projection");
    }
    void ApplyViewMatrix(const Matrix&) override
    {
        ++viewCalls;
        calls.push_back("view");
    }
    void ApplyWorldMatrix(const Matrix&) override
    {
        ++worldCalls;
        calls.push_back("world");
    }
    int FinishStateBlock() override { return nextBlock++; }
    void ReleaseStateBlock(int handle) override { releasedBlocks.push_back(handle); }
};
