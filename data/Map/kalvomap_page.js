// What the three map pages (GoogleMap.html, GoogleMapEN.html, GoogleMapTW.html) share: each holds only
// its language and this script, which writes the rest of the page while it is parsed, so the map's
// functions exist when the page has loaded.

// Tile server: the address template of your map tiles, e.g. "https://tiles.example.org/{z}/{x}/{y}.png".
// Left empty, the page fetches nothing and draws the track on a plain background.
var KALVO_TILE_URL_TEMPLATE = "";

document.write('<link rel="stylesheet" href="leaflet/leaflet.css">' +
               '<link rel="stylesheet" href="kalvomap.css">' +
               '<script src="leaflet/leaflet.js"><\/script>' +
               '<div id="map"></div>' +
               '<script src="kalvomap.js"><\/script>');
