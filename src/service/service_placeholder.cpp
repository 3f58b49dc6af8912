// replaced as the service modules land
