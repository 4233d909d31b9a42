/*
 * Holds the LCD state shared by the whole process in one function-local static, created on first
 * use. Each getter and setter takes m_lock for its one read or write only, and getters return
 * copies. A read followed by a set, as RefreshProfilePages does with ScreenId, is therefore not
 * one atomic step.
 */
#include "hal/scanner/lcd_state.h"

#include <utility>

LcdState& LcdState::Instance() {
    static LcdState state;
    return state;
}

plat::DWORD LcdState::LcdPageMode() {
    plat::MutexLock lock(m_lock);
    return m_dwLcdPageMode;
}

void LcdState::SetLcdPageMode(plat::DWORD dwMode) {
    plat::MutexLock lock(m_lock);
    m_dwLcdPageMode = dwMode;
}

std::u16string LcdState::ScreenId() {
    plat::MutexLock lock(m_lock);
    return m_strScreenId;
}

void LcdState::SetScreenId(std::u16string strScreenId) {
    plat::MutexLock lock(m_lock);
    m_strScreenId = std::move(strScreenId);
}

plat::BYTE LcdState::SavedIndicator() {
    plat::MutexLock lock(m_lock);
    return m_bySavedIndicator;
}

void LcdState::SetSavedIndicator(plat::BYTE byValue) {
    plat::MutexLock lock(m_lock);
    m_bySavedIndicator = byValue;
}

bool LcdState::Refresh() {
    plat::MutexLock lock(m_lock);
    return m_bRefresh;
}

void LcdState::SetRefresh(bool bRefresh) {
    plat::MutexLock lock(m_lock);
    m_bRefresh = bRefresh;
}

LcdCounterMaximums LcdState::CounterMaximums() {
    plat::MutexLock lock(m_lock);
    return m_maximums;
}

void LcdState::SetCounterMaximums(const LcdCounterMaximums& maximums) {
    plat::MutexLock lock(m_lock);
    m_maximums = maximums;
}
