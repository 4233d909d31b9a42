#pragma once
#include <string>
#include "platform/base/mutex.h"
#include "platform/base/types.h"

// The screen id while the TWAIN ready screen shows.
inline constexpr char16_t TwainScreenId[] = u"!@#$TWAIN$%^&*";

// The life and interval counts the LCD counter page measures the device's counters against.
struct LcdCounterMaximums {
    plat::UINT MaxPadCount = 30000;
    plat::UINT MaxRollerCount = 100000;
    plat::UINT MaxCleanCount = 1000;
    friend bool operator==(const LcdCounterMaximums&, const LcdCounterMaximums&) = default;
};

// What the LCD shows, shared by every scanner object of the process and by the button thread. Each
// accessor takes the lock for itself alone, so it is never held across a driver call or a rendering. Any
// thread.
class LcdState final {
  public:
    static LcdState& Instance();

    // 0 counters, 1 scanner details, 2 software versions.
    plat::DWORD LcdPageMode();
    void SetLcdPageMode(plat::DWORD dwMode);
    // Empty at start; TwainScreenId while the TWAIN ready screen shows, else the last profile page's markup.
    std::u16string ScreenId();
    void SetScreenId(std::u16string strScreenId);
    // The function-indicator value saved before the TWAIN screen was shown; kNoSavedIndicator when none.
    static constexpr plat::BYTE kNoSavedIndicator = 255;
    plat::BYTE SavedIndicator();
    void SetSavedIndicator(plat::BYTE byValue);
    bool Refresh();
    void SetRefresh(bool bRefresh);
    LcdCounterMaximums CounterMaximums();
    void SetCounterMaximums(const LcdCounterMaximums& maximums);

  private:
    plat::Mutex m_lock;
    plat::DWORD m_dwLcdPageMode PLAT_GUARDED_BY(m_lock) = 0;
    std::u16string m_strScreenId PLAT_GUARDED_BY(m_lock);
    plat::BYTE m_bySavedIndicator PLAT_GUARDED_BY(m_lock) = kNoSavedIndicator;
    bool m_bRefresh PLAT_GUARDED_BY(m_lock) = false;
    LcdCounterMaximums m_maximums PLAT_GUARDED_BY(m_lock);
};
