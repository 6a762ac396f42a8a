// The player's map page. The player drives it through four global functions, every argument a string:
//   flyto(latitude, longitude)             centre the map on the point
//   HistoryPath(label, latitude, longitude) append the point to the track, the label at its head
//   clearHistorylines()                    remove the track
//   deleteAllOverlays()                    remove the markers
// Latitudes and longitudes are decimal degrees, south and west negative. Texts reach the page only
// through textContent. Without a tile server (KALVO_TILE_URL_TEMPLATE empty) nothing is fetched: the
// track is drawn on a plain background with a scale and a grid of degrees.
(function () {
    'use strict';

    var tileTemplate = typeof KALVO_TILE_URL_TEMPLATE === 'string' ? KALVO_TILE_URL_TEMPLATE : '';
    var map = L.map('map', {
        zoomControl: true,
        attributionControl: tileTemplate !== '',
        fadeAnimation: false,
        zoomAnimation: false,
        markerZoomAnimation: false
    }).setView([37.258361, -121.918862], 14);
    if (tileTemplate !== '') L.tileLayer(tileTemplate, { maxZoom: 19 }).addTo(map);
    L.control.scale({ imperial: false }).addTo(map);

    // ---- the grid of degrees ----

    var grid = L.layerGroup().addTo(map);
    var kSteps = [30, 10, 5, 2, 1, 0.5, 0.2, 0.1, 0.05, 0.02, 0.01, 0.005, 0.002, 0.001, 0.0005, 0.0002, 0.0001];

    function gridStep(span) {
        for (var i = 0; i < kSteps.length; ++i)
            if (span / kSteps[i] >= 3) return kSteps[i];
        return kSteps[kSteps.length - 1];
    }

    function gridLabel(value, step) {
        var decimals = 0;
        while (decimals < 4 && Math.abs(step * Math.pow(10, decimals) - Math.round(step * Math.pow(10, decimals))) > 1e-9)
            ++decimals;
        return value.toFixed(decimals) + '\u00b0';
    }

    function labelMarker(lat, lng, text, className) {
        var el = document.createElement('span');
        el.className = className;
        el.textContent = text;
        return L.marker([lat, lng], {
            icon: L.divIcon({ className: 'kalvo-grid-icon', html: el, iconSize: null }),
            interactive: false,
            keyboard: false
        });
    }

    function drawGrid() {
        grid.clearLayers();
        var b = map.getBounds();
        var south = Math.max(b.getSouth(), -85), north = Math.min(b.getNorth(), 85);
        var west = b.getWest(), east = b.getEast();
        var step = gridStep(Math.min(north - south, east - west));
        var style = { color: '#9a9a9a', weight: 1, opacity: 0.8, interactive: false };
        for (var lat = Math.ceil(south / step) * step; lat <= north; lat += step) {
            grid.addLayer(L.polyline([[lat, west], [lat, east]], style));
            grid.addLayer(labelMarker(lat, west, gridLabel(lat, step), 'kalvo-grid-label'));
        }
        for (var lng = Math.ceil(west / step) * step; lng <= east; lng += step) {
            grid.addLayer(L.polyline([[south, lng], [north, lng]], style));
            grid.addLayer(labelMarker(north, lng, gridLabel(lng, step), 'kalvo-grid-label'));
        }
    }
    map.on('moveend zoomend resize', drawGrid);
    drawGrid();

    // ---- the track and the markers ----

    var track = L.polyline([], { color: '#e06a1e', weight: 3, interactive: false }).addTo(map);
    var overlays = L.layerGroup().addTo(map);
    var head = null;        // marker at the newest point
    var headLabel = null;   // its label element

    // A coordinate text as the recorder writes it ("+22.552057", "-114.5"); anything else is refused.
    function coordinate(text, limit) {
        var s = String(text).trim();
        if (!/^[+-]?\d{1,3}(\.\d+)?$/.test(s)) return NaN;
        var v = parseFloat(s);
        return Math.abs(v) <= limit ? v : NaN;
    }

    function point(latitude, longitude) {
        var lat = coordinate(latitude, 90), lng = coordinate(longitude, 180);
        return isNaN(lat) || isNaN(lng) ? null : L.latLng(lat, lng);
    }

    window.flyto = function (latitude, longitude) {
        var p = point(latitude, longitude);
        if (!p) return false;
        map.setView(p, map.getZoom(), { animate: false });
        return true;
    };

    window.HistoryPath = function (label, latitude, longitude) {
        var p = point(latitude, longitude);
        if (!p) return false;
        track.addLatLng(p);
        if (!head) {
            head = L.circleMarker(p, { radius: 5, color: '#ffffff', weight: 2, fillColor: '#e06a1e', fillOpacity: 1 });
            headLabel = document.createElement('span');
            headLabel.className = 'kalvo-track-label';
            head.bindTooltip(headLabel, { permanent: true, direction: 'right', offset: [8, 0] });
            overlays.addLayer(head);
        } else {
            head.setLatLng(p);
        }
        headLabel.textContent = String(label);
        map.setView(p, map.getZoom(), { animate: false });
        return true;
    };

    window.clearHistorylines = function () {
        track.setLatLngs([]);
        return true;
    };

    window.deleteAllOverlays = function () {
        overlays.clearLayers();
        head = null;
        headLabel = null;
        return true;
    };

    // What the page shows, for the player's checks: the number of track points and the points
    // themselves, the centre, the label.
    window.kalvoMapState = function () {
        var c = map.getCenter();
        return {
            points: track.getLatLngs().length,
            track: track.getLatLngs().map(function (p) { return [p.lat, p.lng]; }),
            centre: [c.lat, c.lng],
            label: headLabel ? headLabel.textContent : ''
        };
    };

    // A script fault must never turn into a dialog.
    window.addEventListener('error', function (event) { event.preventDefault(); });
})();
