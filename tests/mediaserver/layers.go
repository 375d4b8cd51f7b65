package main

import (
	"sort"

	"plendix.test/livekit"
)

// Simulcast as LiveKit's clients send it and its server forwards it: a
// video of up to three layers, each a stream of its own named by its RID
// (q, h and f: a quarter, half and the full size, LOW, MEDIUM and HIGH),
// of which each subscriber is sent one, chosen from the size it shows the
// video at and what its downlink carries.

// A layer serves a view whose height is at most a tenth above its own.
const layerSelectionTolerance = 0.9

// qualityOfRid is the quality a RID names: as the publisher listed it in
// its add_track request, else by LiveKit's naming (q, h, f; or 2, 1, 0).
// A video without RIDs has one layer, HIGH, as a server counts it.
func qualityOfRid(rid string, listed []*livekit.VideoLayer) livekit.VideoQuality {
	for _, layer := range listed {
		if layer.Rid != "" && layer.Rid == rid {
			return layer.Quality
		}
	}
	switch rid {
	case "q", "2":
		return livekit.VideoQuality_LOW
	case "h", "1":
		return livekit.VideoQuality_MEDIUM
	case "", "f", "0":
		return livekit.VideoQuality_HIGH
	}
	return livekit.VideoQuality_LOW
}

// listedShapes are a video's layers as its publisher listed them, the sizes
// LiveKit's server chooses by; none unless every listed layer has a size.
func listedShapes(listed []*livekit.VideoLayer) []layerShape {
	shapes := make([]layerShape, 0, len(listed))
	for _, layer := range listed {
		if layer.Height == 0 {
			return nil
		}
		shapes = append(shapes, layerShape{quality: layer.Quality, height: layer.Height})
	}
	return shapes
}

// trackSettings is what a subscriber last asked of a video: paused, a
// quality, or the size it shows it at (which wins over a quality).
type trackSettings struct {
	given         bool // none given yet: the best layer
	disabled      bool
	quality       livekit.VideoQuality
	width, height uint32
}

func settingsOf(request *livekit.UpdateTrackSettings) trackSettings {
	return trackSettings{given: true, disabled: request.Disabled, quality: request.Quality, width: request.Width,
		height: request.Height}
}

// layerShape is what choosing a layer needs to know of it.
type layerShape struct {
	quality livekit.VideoQuality
	height  uint32
}

// wantedQuality is the best quality the settings ask for among a video's
// layers: for a size, the smallest layer whose height still covers it, as a
// server picks; HIGH without settings; OFF when paused.
func wantedQuality(settings trackSettings, layers []layerShape) livekit.VideoQuality {
	switch {
	case settings.disabled:
		return livekit.VideoQuality_OFF
	case len(layers) == 0 || !settings.given:
		return livekit.VideoQuality_HIGH
	case settings.width == 0 && settings.height == 0:
		return settings.quality
	}
	sorted := append([]layerShape{}, layers...)
	sort.Slice(sorted, func(i, j int) bool { return sorted[i].height < sorted[j].height })
	wanted := uint32(float32(settings.height) * layerSelectionTolerance)
	index := 0
	for index < len(sorted)-1 && !(sorted[index].height >= wanted && sorted[index].height != sorted[index+1].height) {
		index++
	}
	return sorted[index].quality
}

// guessedHeight is a layer's height when neither its publisher nor a key
// frame said it yet: LiveKit's own guesses for the lower layers, the
// published height for the best.
func guessedHeight(quality livekit.VideoQuality, published uint32) uint32 {
	switch quality {
	case livekit.VideoQuality_LOW:
		return 180
	case livekit.VideoQuality_MEDIUM:
		return 360
	}
	if published == 0 {
		return 720
	}
	return published
}

// videoDemand is one video a subscriber receives: the bitrates of the
// layers its publisher sends now (lowest first) and how many of them, from
// the lowest, its settings let it have (0: it is paused).
type videoDemand struct {
	rates   []int
	allowed int
}

// allocate chooses the layer each video is sent within a budget in bits per
// second, as a server shares a subscriber's downlink: every video its
// lowest layer first, then each one layer better in turn while the budget
// holds. -1 pauses a video: nothing of it fits, or nothing is wanted.
func allocate(budget int, demands []videoDemand) []int {
	chosen := make([]int, len(demands))
	for i, demand := range demands {
		chosen[i] = -1
		if demand.allowed > 0 && len(demand.rates) > 0 && demand.rates[0] <= budget {
			chosen[i] = 0
			budget -= demand.rates[0]
		}
	}
	for raised := true; raised; {
		raised = false
		for i, demand := range demands {
			next := chosen[i] + 1
			if chosen[i] < 0 || next >= min(demand.allowed, len(demand.rates)) {
				continue
			}
			if extra := demand.rates[next] - demand.rates[chosen[i]]; extra <= budget {
				chosen[i] = next
				budget -= extra
				raised = true
			}
		}
	}
	return chosen
}

// nextStep is how much more budget than this lets allocate choose one step
// more for some video (a better layer, or a paused video's lowest), the
// cheapest such step; 0 when every video has all it may have.
func nextStep(budget int, demands []videoDemand) int {
	chosen := allocate(budget, demands)
	left := budget
	for i, layer := range chosen {
		if layer >= 0 {
			left -= demands[i].rates[layer]
		}
	}
	step := 0
	for i, demand := range demands {
		next, from := chosen[i]+1, 0
		if chosen[i] >= 0 {
			from = demand.rates[chosen[i]]
		}
		if next >= min(demand.allowed, len(demand.rates)) {
			continue
		}
		if more := max(demand.rates[next]-from-left, 1); step == 0 || more < step {
			step = more
		}
	}
	return step
}

func min(a, b int) int {
	if a < b {
		return a
	}
	return b
}

func max(a, b int) int {
	if a > b {
		return a
	}
	return b
}
