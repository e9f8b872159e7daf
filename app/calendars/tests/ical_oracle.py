#!/usr/bin/python3
"""An independent reading of an iCalendar file for the reader's tests: Python's icalendar parses it, and
RFC 5545's recurrence is expanded here on dateutil's rules. Prints the occurrences that overlap
[FROM, TO) (seconds since the epoch) as JSON: [title, start ms, end ms, all day].

  ical_oracle.py FILE ZONE FROM TO

Dates and floating times are read in ZONE. A TZID is the zone database's zone of that name, or of the
Windows name it maps to, else the file's own VTIMEZONE. The items of one UID are one series: the master
with the highest SEQUENCE (then DTSTAMP), and overrides that replace the instance their RECURRENCE-ID
names (for a series of dates, by the date written) or, with RANGE=THISANDFUTURE, change every later one.
"""

import datetime as dt
import json
import sys
import zoneinfo

import icalendar
from dateutil import rrule
from icalendar.windows_to_olson import WINDOWS_TO_OLSON


def main():
    path, zone_name, begin, end = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    local = zoneinfo.ZoneInfo(zone_name)
    begin = dt.datetime.fromtimestamp(begin, dt.timezone.utc)
    end = dt.datetime.fromtimestamp(end, dt.timezone.utc)
    with open(path, "rb") as f:
        calendars = icalendar.Calendar.from_ical(f.read(), multiple=True)
    found = []
    for calendar in calendars:
        zones = {str(z["TZID"]): z for z in calendar.walk("VTIMEZONE")}
        found += occurrences(calendar, Zones(zones, local), begin, end)
    print(json.dumps(sorted(found), ensure_ascii=False))


class Zones:
    def __init__(self, own, local):
        self.own, self.local, self.made = own, local, {}

    def named(self, tzid):
        if tzid is None:
            return None
        for name in (tzid, WINDOWS_TO_OLSON.get(tzid)):
            if name:
                try:
                    return zoneinfo.ZoneInfo(name)
                except (zoneinfo.ZoneInfoNotFoundError, ValueError):
                    pass
        if tzid in self.own:
            if tzid not in self.made:
                self.made[tzid] = self.own[tzid].to_tz()
            return self.made[tzid]
        return None

    def value(self, prop, value=None):
        """A property's value in the series' terms: a date, an aware time, or a naive (floating) one."""
        value = prop.dt if value is None else value
        if isinstance(value, dt.datetime):
            if value.tzinfo is not None and value.utcoffset() == dt.timedelta(0) and "TZID" not in prop.params:
                return value.replace(tzinfo=dt.timezone.utc)
            zone = self.named(prop.params.get("TZID"))
            return value.replace(tzinfo=zone)
        return value

    def instant(self, value):
        if isinstance(value, dt.datetime):
            return value if value.tzinfo else value.replace(tzinfo=self.local)
        return dt.datetime(value.year, value.month, value.day, tzinfo=self.local)


def values(component, name):
    """Every value of a property that may be written several times, each holding several values."""
    props = component.get(name)
    if props is None:
        return []
    if not isinstance(props, list):
        props = [props]
    out = []
    for prop in props:
        for one in prop.dts:
            out.append((prop, one.dt))
    return out


def shape(component, zones):
    start = zones.value(component["DTSTART"])
    if "DTEND" in component:
        stop = zones.value(component["DTEND"])
    elif "DURATION" in component:
        stop = start + component["DURATION"].dt
    else:
        stop = start + dt.timedelta(days=1) if not isinstance(start, dt.datetime) else start
    return start, stop


def newer(a, b):
    def key(c):
        stamp = c.get("DTSTAMP")
        return (int(c.get("SEQUENCE", 0)), stamp.dt.astimezone(dt.timezone.utc) if stamp else dt.datetime.min.replace(tzinfo=dt.timezone.utc))
    return key(a) >= key(b)


def occurrences(calendar, zones, begin, end):
    series = {}
    order = []
    for component in calendar.walk("VEVENT"):
        uid = str(component.get("UID", ""))
        if uid not in series:
            series[uid] = {"master": None, "overrides": {}}
            order.append(uid)
        group = series[uid]
        if "RECURRENCE-ID" in component:
            rid = component["RECURRENCE-ID"]
            key = (rid.params.get("TZID"), rid.to_ical())
            kept = group["overrides"].get(key)
            if kept is None or newer(component, kept):
                group["overrides"][key] = component
        elif group["master"] is None or newer(component, group["master"]):
            group["master"] = component
    out = []
    for uid in order:
        out += series_occurrences(series[uid]["master"], list(series[uid]["overrides"].values()), zones, begin, end)
    return out


def cancelled(component):
    return str(component.get("STATUS", "")).upper() == "CANCELLED"


def shown(component, start, stop, all_day, zones, begin, end):
    first, last = zones.instant(start), zones.instant(stop)
    if first == last:
        overlaps = begin <= first < end
    else:
        overlaps = first < end and last > begin
    if not overlaps:
        return []
    return [[str(component.get("SUMMARY", "")), int(first.timestamp() * 1000), int(last.timestamp() * 1000), all_day]]


def series_occurrences(master, overrides, zones, begin, end):
    out = []
    for override in overrides:
        if not cancelled(override):
            start, stop = shape(override, zones)
            out += shown(override, start, stop, not isinstance(start, dt.datetime), zones, begin, end)
    if master is None or cancelled(master):
        return out
    start, stop = shape(master, zones)
    all_day = not isinstance(start, dt.datetime)
    if "RRULE" not in master and "RDATE" not in master:
        return out + shown(master, start, stop, all_day, zones, begin, end)

    def term(prop, value):
        """A time an EXDATE or RECURRENCE-ID names, as the series writes its starts."""
        if all_day:
            return value.date() if isinstance(value, dt.datetime) else value
        return zones.value(prop, value)

    def as_rule_time(value):
        return dt.datetime(value.year, value.month, value.day) if not isinstance(value, dt.datetime) else value

    rules = rrule.rruleset()
    rule_props = master["RRULE"] if isinstance(master.get("RRULE"), list) else [master["RRULE"]] if "RRULE" in master else []
    for prop in rule_props:
        rules.rrule(rrule.rrulestr(prop.to_ical().decode(), dtstart=as_rule_time(start)))
    rules.rdate(as_rule_time(start))
    lengths = {}
    for prop, value in values(master, "RDATE"):
        if isinstance(value, tuple):  # a PERIOD: its start, and its end or length
            first = zones.value(prop, value[0])
            last = value[1] if isinstance(value[1], dt.timedelta) else zones.value(prop, value[1]) - first
            lengths[as_rule_time(first)] = last
            rules.rdate(as_rule_time(first))
        else:
            rules.rdate(as_rule_time(term(prop, value) if all_day else zones.value(prop, value)))
    for prop, value in values(master, "EXDATE"):
        rules.exdate(as_rule_time(term(prop, value)))
    replaced = set()
    later = []
    for override in overrides:
        rid = override["RECURRENCE-ID"]
        named = as_rule_time(term(rid, rid.dt))
        replaced.add(named)
        if rid.params.get("RANGE") == "THISANDFUTURE" and not cancelled(override):
            later.append((named, override))
    later.sort(key=lambda pair: zones.instant(pair[0]))

    margin = dt.timedelta(days=400)
    for at in rules.between(to_terms(begin - margin, start, zones), to_terms(end + margin, start, zones), inc=True):
        if at in replaced:
            continue
        component, first, length = master, at, lengths.get(at, as_rule_time(stop) - as_rule_time(start))
        for since, override in later:
            if zones.instant(since) <= zones.instant(at):
                o_start, o_stop = shape(override, zones)
                component = override
                first = at + (as_rule_time(o_start) - since)
                length = as_rule_time(o_stop) - as_rule_time(o_start)
        last = first + length
        if all_day:
            out += shown(component, first.date(), last.date(), True, zones, begin, end)
        else:
            out += shown(component, first, last, False, zones, begin, end)
    return out


def to_terms(moment, like, zones):
    """An aware instant as the rules' times are written: aware, or naive local (dates, floating times)."""
    if isinstance(like, dt.datetime) and like.tzinfo is not None:
        return moment
    return moment.astimezone(zones.local).replace(tzinfo=None)


if __name__ == "__main__":
    main()
