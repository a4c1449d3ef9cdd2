// coil::TimeValue: a signed span of time in seconds and microseconds. It is
// kept normalised: sec() and usec() have the same sign and |usec()| < 1e6.
#ifndef COIL_TIMEVALUE_H
#define COIL_TIMEVALUE_H

namespace coil {

class TimeValue {
 public:
  TimeValue(int sec = 0) : m_usec(static_cast<long long>(sec) * 1000000) {}
  TimeValue(long sec, long usec) : m_usec(static_cast<long long>(sec) * 1000000 + usec) {}
  // Seconds as a real number, rounded to the nearest microsecond.
  TimeValue(double timeval);

  long sec() const { return static_cast<long>(m_usec / 1000000); }
  long usec() const { return static_cast<long>(m_usec % 1000000); }
  // -1, 0 or 1.
  int sign() const { return m_usec < 0 ? -1 : (m_usec > 0 ? 1 : 0); }

  TimeValue operator+(const TimeValue& tm) const { return fromUsec(m_usec + tm.m_usec); }
  TimeValue operator-(const TimeValue& tm) const { return fromUsec(m_usec - tm.m_usec); }
  TimeValue& operator+=(const TimeValue& tm) {
    m_usec += tm.m_usec;
    return *this;
  }
  TimeValue& operator-=(const TimeValue& tm) {
    m_usec -= tm.m_usec;
    return *this;
  }
  TimeValue& operator=(double time) { return *this = TimeValue(time); }
  operator double() const { return static_cast<double>(m_usec) / 1e6; }

  bool operator<(const TimeValue& tm) const { return m_usec < tm.m_usec; }
  bool operator>(const TimeValue& tm) const { return m_usec > tm.m_usec; }
  bool operator<=(const TimeValue& tm) const { return m_usec <= tm.m_usec; }
  bool operator>=(const TimeValue& tm) const { return m_usec >= tm.m_usec; }
  bool operator==(const TimeValue& tm) const { return m_usec == tm.m_usec; }
  bool operator!=(const TimeValue& tm) const { return m_usec != tm.m_usec; }

 private:
  static TimeValue fromUsec(long long usec) {
    TimeValue t;
    t.m_usec = usec;
    return t;
  }
  long long m_usec;
};

}  // namespace coil

#endif
