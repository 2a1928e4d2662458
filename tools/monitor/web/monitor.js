// The monitor's live page: polls api/readings every few seconds and shows the sensors in the
// table and their last hour in the chart. Every text that comes with the readings (the sensors'
// names above all) goes into the page as text (textContent), never as markup.
"use strict";

(function () {
    const POLL_MS = 2000;
    const TIMEOUT_MS = 10000;
    const SVG = "http://www.w3.org/2000/svg";
    // The chart's drawing area inside its 900 x 320 view box.
    const PLOT = { left: 52, right: 886, top: 12, bottom: 290 };

    const status = document.getElementById("status");
    const rows = document.querySelector("#sensors tbody");
    const empty = document.getElementById("empty");
    const chart = document.getElementById("chart");
    const legend = document.getElementById("legend");
    let lastTime = null;

    // A temperature to a tenth, halves away from zero, always with one decimal; a dash for none.
    function tenths(value) {
        if (typeof value !== "number" || !isFinite(value)) {
            return "\u2014";
        }
        return (Math.sign(value) * Math.round(Math.abs(value) * 10) / 10).toFixed(1);
    }

    // The sensor's colour class, as the monitor's window picks it.
    function colour(sensor) {
        return "c" + ((((sensor - 1) % 8) + 8) % 8);
    }

    // Local time, 24-hour: "14:05" or "14:05:09".
    function clock(ms, seconds) {
        const t = new Date(ms);
        const parts = [t.getHours(), t.getMinutes()].concat(seconds ? [t.getSeconds()] : []);
        return parts.map((n) => String(n).padStart(2, "0")).join(":");
    }

    function element(name, className, text) {
        const e = document.createElement(name);
        if (className) {
            e.className = className;
        }
        if (text !== undefined) {
            e.textContent = text;
        }
        return e;
    }

    function svg(name, attributes, text) {
        const e = document.createElementNS(SVG, name);
        for (const [key, value] of Object.entries(attributes)) {
            e.setAttribute(key, String(value));
        }
        if (text !== undefined) {
            e.textContent = text;
        }
        return e;
    }

    const ALARMS = {
        off: ["\u2014", "no threshold set"],
        normal: ["normal", "within its thresholds"],
        high: ["HIGH", "above its high threshold"],
        low: ["LOW", "below its low threshold"],
    };

    function showTable(sensors) {
        const made = sensors.map((s) => {
            const tr = element("tr");
            tr.dataset.sensor = String(s.sensor);
            const number = element("td", "sensor number");
            number.append(element("span", "swatch " + colour(s.sensor)), String(s.sensor));
            tr.append(number, element("td", "name", String(s.name)));
            for (const field of ["current", "lowest", "highest", "average"]) {
                tr.append(element("td", field + " number", tenths(s[field])));
            }
            const state = Object.hasOwn(ALARMS, s.alarm) ? s.alarm : "off";
            const alarm = element("td", "alarm " + state, ALARMS[state][0]);
            alarm.title = ALARMS[state][1];
            tr.append(alarm);
            return tr;
        });
        rows.replaceChildren(...made);
        empty.hidden = made.length > 0;
    }

    // Ticks at 1, 2 or 5 times a power of ten, at most six steps from the lowest to the highest.
    function ticks(low, high) {
        if (high - low < 1) {
            const middle = (low + high) / 2;
            low = middle - 0.5;
            high = middle + 0.5;
        }
        let step = 0.1;
        for (const s of [0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500]) {
            step = s;
            if ((high - low) / s <= 6) {
                break;
            }
        }
        const first = Math.floor(low / step) * step;
        const last = Math.ceil(high / step) * step;
        const values = [];
        for (let v = first; v <= last + step / 2; v += step) {
            values.push(Math.round(v * 10) / 10);
        }
        return { low: first, high: last, step, values };
    }

    function showChart(data) {
        const end = data.time_ms;
        const start = end - data.span * 1000;
        const width = PLOT.right - PLOT.left;
        const height = PLOT.bottom - PLOT.top;
        const x = (t) => PLOT.left + ((t - start) / (end - start)) * width;
        let low = Infinity;
        let high = -Infinity;
        for (const s of data.sensors) {
            for (const [t, v] of s.history) {
                if (typeof v === "number" && t >= start && t <= end) {
                    low = Math.min(low, v);
                    high = Math.max(high, v);
                }
            }
        }
        const parts = [svg("rect", { class: "frame", x: PLOT.left, y: PLOT.top, width, height })];
        // Time marks every ten minutes of the clock; a label that would run into the unit or past
        // the frame's end is left out.
        for (let t = Math.ceil(start / 600000) * 600000; t <= end; t += 600000) {
            parts.push(svg("line", { class: "grid", x1: x(t), x2: x(t), y1: PLOT.top, y2: PLOT.bottom }));
            if (x(t) >= PLOT.left + 20 && x(t) <= PLOT.right - 16) {
                parts.push(svg("text", { class: "tick", x: x(t), y: PLOT.bottom + 18, "text-anchor": "middle" }, clock(t)));
            }
        }
        if (low > high) {
            parts.push(svg("text", { class: "note", x: PLOT.left + width / 2, y: PLOT.top + height / 2, "text-anchor": "middle" },
                "No temperatures in the last hour yet"));
            chart.replaceChildren(...parts);
            legend.replaceChildren();
            return;
        }
        const scale = ticks(low, high);
        parts.push(svg("text", { class: "tick", x: PLOT.left - 6, y: PLOT.bottom + 18, "text-anchor": "end" }, "\u00b0C"));
        const y = (v) => PLOT.bottom - ((v - scale.low) / (scale.high - scale.low)) * height;
        for (const v of scale.values) {
            parts.push(svg("line", { class: "grid", x1: PLOT.left, x2: PLOT.right, y1: y(v), y2: y(v) }));
            parts.push(svg("text", { class: "tick", x: PLOT.left - 6, y: y(v) + 4, "text-anchor": "end" },
                scale.step < 1 ? v.toFixed(1) : v.toFixed(0)));
        }
        const items = [];
        for (const s of data.sensors) {
            // A gap (null) ends a stretch of the line; the next point starts a new one.
            let d = "";
            let drawing = false;
            for (const [t, v] of s.history) {
                if (typeof v !== "number" || t < start || t > end) {
                    drawing = false;
                    continue;
                }
                d += (drawing ? " L" : " M") + x(t).toFixed(1) + " " + y(v).toFixed(1);
                if (!drawing) {
                    d += " l0 0"; // a lone point still shows, as a dot
                }
                drawing = true;
            }
            if (d) {
                parts.push(svg("path", { class: "line " + colour(s.sensor), d: d.trim(), "stroke-linecap": "round" }));
            }
            const item = element("li");
            item.append(element("span", "swatch " + colour(s.sensor)), String(s.name));
            items.push(item);
        }
        chart.replaceChildren(...parts);
        legend.replaceChildren(...items);
    }

    function show(data) {
        if (!data || !Array.isArray(data.sensors) || typeof data.time_ms !== "number") {
            throw new Error("the readings are not in the expected form");
        }
        for (const s of data.sensors) {
            if (!Array.isArray(s.history)) {
                s.history = [];
            }
        }
        showTable(data.sensors);
        showChart(data);
        lastTime = data.time_ms;
        status.classList.remove("stale");
        status.textContent = "Readings of " + clock(data.time_ms, true);
    }

    async function poll() {
        const abort = new AbortController();
        const timer = setTimeout(() => abort.abort(), TIMEOUT_MS);
        try {
            const response = await fetch("api/readings", { cache: "no-store", signal: abort.signal });
            if (!response.ok) {
                throw new Error("HTTP status " + response.status);
            }
            show(await response.json());
        } catch (error) {
            status.classList.add("stale");
            status.textContent = "No readings from the monitor" +
                (lastTime === null ? "" : " since " + clock(lastTime, true)) + " (" +
                (error.name === "AbortError" ? "no answer" : error.message) + "); trying again";
        } finally {
            clearTimeout(timer);
            setTimeout(poll, POLL_MS);
        }
    }

    poll();
})();
